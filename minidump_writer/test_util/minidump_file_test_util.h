// Copyright 2026 The Wrenfold Authors
//
// Reading written minidumps back in tests: bounds-checked views of records
// in a file held in memory.

#ifndef WRENFOLD_MINIDUMP_WRITER_TEST_UTIL_MINIDUMP_FILE_TEST_UTIL_H_
#define WRENFOLD_MINIDUMP_WRITER_TEST_UTIL_MINIDUMP_FILE_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"

namespace wrenfold {
namespace test {

// A pointer to |size| bytes at |offset| of |file|, or null (with a test
// failure) when they are not all inside it.
const void* BytesAt(const std::string& file, uint64_t offset, uint64_t size);

template <typename T>
const T* RecordAt(const std::string& file, uint64_t offset) {
  return static_cast<const T*>(BytesAt(file, offset, sizeof(T)));
}

// |count| consecutive records at |offset|, all of which must lie inside
// |file|; null (with a test failure) otherwise.
template <typename T>
const T* RecordsAt(const std::string& file, uint64_t offset, size_t count) {
  return static_cast<const T*>(BytesAt(file, offset, sizeof(T) * count));
}

// The record a descriptor points to, requiring DataSize >= sizeof(T). Null
// for an all-zero descriptor (absent) or a bad one (with a test failure).
template <typename T>
const T* RecordAtLocation(const std::string& file,
                          const MINIDUMP_LOCATION_DESCRIPTOR& location) {
  if (location.Rva == 0 && location.DataSize == 0)
    return nullptr;
  EXPECT_GE(location.DataSize, sizeof(T));
  if (location.DataSize < sizeof(T))
    return nullptr;
  return static_cast<const T*>(BytesAt(file, location.Rva, location.DataSize));
}

// The header, checked for signature and version.
const MINIDUMP_HEADER* Header(const std::string& file);

// The directory entries in order.
std::vector<MINIDUMP_DIRECTORY> Directory(const std::string& file);

// The stream types in directory order.
std::vector<uint32_t> StreamTypes(const std::string& file);

// The directory entry of |type|, or null.
const MINIDUMP_DIRECTORY* FindStream(const std::string& file, uint32_t type);

// The text of a MINIDUMP_STRING or MinidumpUTF8String, checking its
// terminator.
std::u16string UTF16StringAt(const std::string& file, RVA rva);
std::string UTF8StringAt(const std::string& file, RVA rva);

// A MinidumpSimpleStringDictionary read into a map; entries must be in
// strictly ascending key order.
std::map<std::string, std::string> DictionaryAt(
    const std::string& file,
    const MINIDUMP_LOCATION_DESCRIPTOR& location);

// A MinidumpByteArray's bytes.
std::vector<uint8_t> ByteArrayAt(const std::string& file, RVA rva);

}  // namespace test
}  // namespace wrenfold


namespace wrenfold {
class ProcessSnapshot;
namespace test {

// Writes the minidump of |snapshot| into a string (sequentially unless
// |allow_seek|); fails the test if writing fails.
std::string WriteMinidumpOf(const ProcessSnapshot& snapshot,
                            bool allow_seek = true);

// The record of the stream of |type| in |file|, or null (with a failure).
// With |expected_size|, the stream's DataSize must be exactly that.
template <typename T>
const T* StreamRecord(const std::string& file,
                      uint32_t type,
                      std::optional<uint32_t> expected_size = std::nullopt) {
  const MINIDUMP_DIRECTORY* entry = FindStream(file, type);
  EXPECT_TRUE(entry) << "no stream of type " << type;
  if (!entry)
    return nullptr;
  if (expected_size) {
    EXPECT_EQ(entry->Location.DataSize, *expected_size)
        << "stream of type " << type;
    if (entry->Location.DataSize != *expected_size)
      return nullptr;
  }
  return RecordAtLocation<T>(file, entry->Location);
}

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_TEST_UTIL_MINIDUMP_FILE_TEST_UTIL_H_
