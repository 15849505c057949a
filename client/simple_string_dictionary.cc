// Copyright 2026 The Wrenfold Authors

#include "client/simple_string_dictionary.h"

#include <string.h>

#include <algorithm>

#include "protocol/annotation_records.h"

namespace wrenfold {

// The dictionary lies in memory as the handler reads it.
using DictionaryRecord = internal::SimpleStringDictionaryRecord;
static_assert(SimpleStringDictionary::kNumEntries == DictionaryRecord::kNumEntries);
static_assert(SimpleStringDictionary::kMaxKeyLength + 1 == DictionaryRecord::kKeySize);
static_assert(SimpleStringDictionary::kMaxValueLength + 1 ==
              DictionaryRecord::kValueSize);
static_assert(sizeof(SimpleStringDictionary) == sizeof(DictionaryRecord));

static_assert(sizeof(SimpleStringDictionary) ==
              sizeof(internal::SimpleStringDictionaryRecord));
static_assert(sizeof(SimpleStringDictionary::Entry) ==
              sizeof(internal::SimpleStringDictionaryRecord::Entry));

namespace {

// Copies |text| into |field|, cut to N - 1 bytes, and NUL-terminates it.
template <size_t N>
void CopyCut(char (&field)[N], std::string_view text) {
  const size_t length = std::min(text.size(), N - 1);
  memcpy(field, text.data(), length);
  field[length] = '\0';
}

}  // namespace

SimpleStringDictionary::SimpleStringDictionary() : entries_() {}

SimpleStringDictionary::~SimpleStringDictionary() = default;

SimpleStringDictionary::Entry* SimpleStringDictionary::FindEntry(
    std::string_view key) {
  // A longer key is stored cut, so it is looked for cut: setting the same
  // long key twice replaces its value instead of filling a second entry
  // that a reader would ignore as a duplicate.
  key = key.substr(0, kMaxKeyLength);
  for (Entry& entry : entries_) {
    if (strnlen(entry.key, sizeof(entry.key)) == key.size() &&
        memcmp(entry.key, key.data(), key.size()) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

void SimpleStringDictionary::SetKeyValue(std::string_view key,
                                         std::string_view value) {
  if (key.empty()) {
    return;
  }
  if (Entry* entry = FindEntry(key)) {
    CopyCut(entry->value, value);
    return;
  }
  for (Entry& entry : entries_) {
    if (entry.key[0] == '\0') {
      // The value first: the entry is in use, for a reader of a crashed
      // process, only once its key is written.
      CopyCut(entry.value, value);
      CopyCut(entry.key, key);
      return;
    }
  }
  // Full: the pair is dropped.
}

void SimpleStringDictionary::RemoveKey(std::string_view key) {
  if (key.empty()) {
    return;
  }
  if (Entry* entry = FindEntry(key)) {
    memset(entry, 0, sizeof(*entry));
  }
}

const char* SimpleStringDictionary::GetValueForKey(std::string_view key) const {
  if (key.empty()) {
    return nullptr;
  }
  const Entry* entry = const_cast<SimpleStringDictionary*>(this)->FindEntry(key);
  return entry ? entry->value : nullptr;
}

size_t SimpleStringDictionary::GetCount() const {
  return std::count_if(std::begin(entries_),
                       std::end(entries_),
                       [](const Entry& entry) { return entry.key[0] != '\0'; });
}

}  // namespace wrenfold
