// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_simple_string_dictionary_writer.h"

#include <limits>

#include "base/logging.h"
#include "util/file/file_writer.h"

namespace wrenfold {

MinidumpSimpleStringDictionaryEntryWriter::
    MinidumpSimpleStringDictionaryEntryWriter()
    : entry_(), key_(), value_() {}

MinidumpSimpleStringDictionaryEntryWriter::
    ~MinidumpSimpleStringDictionaryEntryWriter() {}

// Allowed only while mutable; both strings are handed over as UTF-8.
void MinidumpSimpleStringDictionaryEntryWriter::SetKeyValue(
    const std::string& key,
    const std::string& value) {
  DCHECK_EQ(state(), kStateMutable);
  key_.SetUTF8(key);
  value_.SetUTF8(value);
}

// The key and value strings will write their file offsets into this entry's record during layout.
bool MinidumpSimpleStringDictionaryEntryWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;
  key_.RegisterRVA(&entry_.key);
  value_.RegisterRVA(&entry_.value);
  return true;
}

size_t MinidumpSimpleStringDictionaryEntryWriter::SizeOfObject() {
  // The record is written by the dictionary.
  return 0;
}

std::vector<internal::MinidumpWritable*>
MinidumpSimpleStringDictionaryEntryWriter::Children() {
  // The key string is placed before the value string.
  return {&key_, &value_};
}

// Nothing to write here, because the entry's record is part of the dictionary's array.
bool MinidumpSimpleStringDictionaryEntryWriter::WriteObject(
    FileWriterInterface* /* file_writer */) {
  return true;
}

MinidumpSimpleStringDictionaryWriter::MinidumpSimpleStringDictionaryWriter()
    : entries_(),
      simple_string_dictionary_base_(new MinidumpSimpleStringDictionary()) {}

MinidumpSimpleStringDictionaryWriter::~MinidumpSimpleStringDictionaryWriter() {}

// Adds one entry per map pair, walking the map in key order.
void MinidumpSimpleStringDictionaryWriter::InitializeFromMap(
    const std::map<std::string, std::string>& map) {
  DCHECK_EQ(state(), kStateMutable);
  for (const auto& [key, value] : map) {
    auto entry = std::make_unique<MinidumpSimpleStringDictionaryEntryWriter>();
    entry->SetKeyValue(key, value);
    AddEntry(std::move(entry));
  }
}

// A second entry with the same key replaces the first, so the count includes each key once.
void MinidumpSimpleStringDictionaryWriter::AddEntry(
    std::unique_ptr<MinidumpSimpleStringDictionaryEntryWriter> entry) {
  DCHECK_EQ(state(), kStateMutable);
  // The key is copied out before the entry is handed over to the container.
  const std::string key = entry->Key();
  entries_[key] = std::move(entry);
}

// Fails when the number of entries doesn't fit the count field.
bool MinidumpSimpleStringDictionaryWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;
  const size_t entry_count = entries_.size();
  return StoreCount(entry_count, "entry_count",
                    &simple_string_dictionary_base_->count);
}

size_t MinidumpSimpleStringDictionaryWriter::SizeOfObject() {
  // For example, two entries give the fixed header plus 2 *
  // sizeof(MinidumpSimpleStringDictionaryEntry).
  return sizeof(*simple_string_dictionary_base_) +
         entries_.size() * sizeof(MinidumpSimpleStringDictionaryEntry);
}

std::vector<internal::MinidumpWritable*>
MinidumpSimpleStringDictionaryWriter::Children() {
  std::vector<MinidumpWritable*> children;
  // Uses the same iteration order as WriteObject, so the children line up with the records written
  // there.
  for (const auto& [key, entry] : entries_)
    children.push_back(entry.get());
  return children;
}

bool MinidumpSimpleStringDictionaryWriter::WriteObject(
    FileWriterInterface* file_writer) {
  // The entries' RVAs were filled by the layout.
  std::vector<MinidumpSimpleStringDictionaryEntry> entries;
  // The records are gathered into one contiguous buffer so they can be written as a single block
  // after the header.
  entries.reserve(entries_.size());
  for (const auto& [key, entry] : entries_)
    entries.push_back(*entry->GetMinidumpSimpleStringDictionaryEntry());

  std::vector<WritableIoVec> iovecs;
  iovecs.push_back({simple_string_dictionary_base_.get(),
                    sizeof(*simple_string_dictionary_base_)});
  // With no entries only the header is written.
  if (!entries.empty()) {
    iovecs.push_back(
        {entries.data(), entries.size() * sizeof(entries[0])});
  }
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace wrenfold
