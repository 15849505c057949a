// Copyright 2026 The Wrenfold Authors

#include "snapshot/minidump/minidump_annotation_reader.h"

#include <string.h>

#include <utility>

#include "base/logging.h"
#include "snapshot/minidump/minidump_string_reader.h"

namespace wrenfold {
namespace internal {

namespace {

// Reads the container at |location|: a uint32 count followed by that many
// entries of |entry_size| bytes, filling |entries| (count * entry_size bytes)
// once DataSize has been found to match the count exactly. Logs
// |short_message| when DataSize cannot even hold the count, |count_message|
// when it does not match it.
bool ReadCountedContainer(MinidumpFileView* view,
                          const MINIDUMP_LOCATION_DESCRIPTOR& location,
                          size_t entry_size,
                          const char* short_message,
                          const char* count_message,
                          uint32_t* count,
                          std::vector<uint8_t>* entries) {
  // A DataSize below 4 cannot even hold the count, so the count is never read from a location too
  // small to contain it; this is the only place |short_message| is logged.
  if (location.DataSize < sizeof(uint32_t)) {
    LOG(ERROR) << short_message;
    return false;
  }
  // The count read goes through the view, which checks the file bounds and the read budget and
  // logs its own reason on failure.
  if (!view->ReadRecordAt(location.Rva, count)) {
    return false;
  }
  // 4 + entry_size * count cannot overflow 64 bits for a 32-bit count.
  if (location.DataSize !=
      sizeof(uint32_t) + static_cast<uint64_t>(entry_size) * *count) {
    LOG(ERROR) << count_message;
    return false;
  }
  // For example, a count of 3 with 12-byte entries requires a DataSize of exactly 16, and then
  // reads the 12 * 3 = 36 entry bytes at Rva + 4. Those bytes go through the view's own checks, so
  // a count the file cannot back fails here rather than allocating.
  return view->ReadBytesAt(static_cast<uint64_t>(location.Rva) + sizeof(uint32_t),
                           location.DataSize - sizeof(uint32_t),
                           entries);
}

// The bytes are copied out because a byte vector gives no alignment for T. Callers pass only
// indexes below the count, and |entries| holds count * sizeof(T) bytes.
template <typename T>
T EntryAt(const std::vector<uint8_t>& entries, size_t index) {
  T entry;
  memcpy(&entry, entries.data() + index * sizeof(T), sizeof(T));
  return entry;
}

}  // namespace

bool ReadMinidumpSimpleStringDictionary(
    MinidumpFileView* view,
    const MINIDUMP_LOCATION_DESCRIPTOR& location,
    std::map<std::string, std::string>* dictionary) {
  // An Rva of 0 marks an absent container, which counts as success with an empty output.
  if (location.Rva == 0) {
    dictionary->clear();
    return true;
  }
  uint32_t count;
  std::vector<uint8_t> entries;
  if (!ReadCountedContainer(view,
                            location,
                            sizeof(MinidumpSimpleStringDictionaryEntry),
                            "simple_string_dictionary size mismatch",
                            "simple_string_dictionary size mismatch",
                            &count,
                            &entries)) {
    return false;
  }

  // Results are built in |local| and swapped in only at the end, so any failure part-way leaves
  // |dictionary| as it was.
  std::map<std::string, std::string> local;
  for (uint32_t index = 0; index < count; ++index) {
    const auto entry =
        EntryAt<MinidumpSimpleStringDictionaryEntry>(entries, index);
    std::string key;
    std::string value;
    if (!ReadMinidumpUTF8String(view, entry.key, &key) ||
        !ReadMinidumpUTF8String(view, entry.value, &value)) {
      return false;
    }
    // emplace keeps the first value for a key and reports false for a repeat. A repeated key fails
    // the whole read instead of replacing or ignoring a value.
    if (!local.emplace(key, std::move(value)).second) {
      LOG(ERROR) << "duplicate key " << key;
      return false;
    }
  }
  dictionary->swap(local);
  return true;
}

bool ReadMinidumpStringList(MinidumpFileView* view,
                            const MINIDUMP_LOCATION_DESCRIPTOR& location,
                            std::vector<std::string>* list) {
  if (location.Rva == 0) {
    list->clear();
    return true;
  }
  uint32_t count;
  std::vector<uint8_t> entries;
  if (!ReadCountedContainer(view,
                            location,
                            sizeof(RVA),
                            "string_list size mismatch",
                            "string_list size mismatch",
                            &count,
                            &entries)) {
    return false;
  }

  // The count has already been backed by bytes read from the file, so sizing |local| to it cannot
  // allocate more than the file allows.
  std::vector<std::string> local(count);
  for (uint32_t index = 0; index < count; ++index) {
    if (!ReadMinidumpUTF8String(view, EntryAt<RVA>(entries, index), &local[index])) {
      return false;
    }
  }
  list->swap(local);
  return true;
}

bool ReadMinidumpAnnotationList(MinidumpFileView* view,
                                const MINIDUMP_LOCATION_DESCRIPTOR& location,
                                std::vector<AnnotationSnapshot>* list) {
  if (location.Rva == 0) {
    list->clear();
    return true;
  }
  uint32_t count;
  std::vector<uint8_t> entries;
  if (!ReadCountedContainer(view,
                            location,
                            sizeof(MinidumpAnnotation),
                            "annotation list size mismatch",
                            "annotation object size mismatch",
                            &count,
                            &entries)) {
    return false;
  }

  std::vector<AnnotationSnapshot> local(count);
  for (uint32_t index = 0; index < count; ++index) {
    const auto object = EntryAt<MinidumpAnnotation>(entries, index);
    AnnotationSnapshot& annotation = local[index];
    if (!ReadMinidumpUTF8String(view, object.name, &annotation.name)) {
      return false;
    }
    // The type is copied as stored and is not checked.
    annotation.type = object.type;
    // A value RVA of 0 leaves the annotation's value as the empty vector it was
    // default-constructed with.
    if (object.value != 0) {
      if (!view->ReadLengthPrefixedBytesAt(object.value, &annotation.value)) {
        return false;
      }
    }
  }
  list->swap(local);
  return true;
}

}  // namespace internal
}  // namespace wrenfold
