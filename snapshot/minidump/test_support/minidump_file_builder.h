// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_TEST_SUPPORT_MINIDUMP_FILE_BUILDER_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_TEST_SUPPORT_MINIDUMP_FILE_BUILDER_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"

namespace wrenfold {
namespace test {

// Builds minidump bytes by hand, record by record, for reader tests that
// need files the writer would never produce. Records are appended at 4-byte
// alignment behind the 32-byte header; Finish() appends the directory and
// fills in the header.
class MinidumpFileBuilder {
 public:
  MinidumpFileBuilder();

  // Appends |size| bytes and returns their offset.
  uint32_t Append(const void* data, size_t size);

  template <typename T>
  uint32_t AppendRecord(const T& record) {
    return Append(&record, sizeof(record));
  }

  // Appends the bytes and returns their location.
  MINIDUMP_LOCATION_DESCRIPTOR AppendLocation(const void* data, size_t size);
  MINIDUMP_LOCATION_DESCRIPTOR AppendLocation(const std::vector<uint8_t>& data) {
    return AppendLocation(data.data(), data.size());
  }

  // A MinidumpUTF8String or MINIDUMP_STRING (with terminators).
  uint32_t AppendUTF8String(const std::string& string);
  uint32_t AppendUTF16String(const std::u16string& string);

  // A MinidumpByteArray.
  uint32_t AppendByteArray(const std::vector<uint8_t>& data);

  // A count followed by |entries| (any trivially copyable type).
  template <typename T>
  MINIDUMP_LOCATION_DESCRIPTOR AppendCountedList(const std::vector<T>& entries) {
    std::vector<uint8_t> bytes(sizeof(uint32_t) + entries.size() * sizeof(T));
    const uint32_t count = static_cast<uint32_t>(entries.size());
    memcpy(bytes.data(), &count, sizeof(count));
    if (!entries.empty()) {
      memcpy(bytes.data() + sizeof(count), entries.data(), entries.size() * sizeof(T));
    }
    return AppendLocation(bytes);
  }

  // Adds a directory entry for |location|.
  void AddStream(uint32_t type, const MINIDUMP_LOCATION_DESCRIPTOR& location);

  // Appends |size| bytes and adds a directory entry for them.
  MINIDUMP_LOCATION_DESCRIPTOR AddStreamData(uint32_t type,
                                             const void* data,
                                             size_t size);

  void set_time_date_stamp(uint32_t stamp) { time_date_stamp_ = stamp; }

  // The offset at which the next Append() will place its bytes.
  uint32_t NextOffset() const;

  // Appends the directory, writes the header and returns the file's bytes.
  std::string Finish();

 private:
  std::string bytes_;
  std::vector<MINIDUMP_DIRECTORY> directory_;
  uint32_t time_date_stamp_;
};

// Writes |value| over the bytes at |offset| of |file|.
template <typename T>
void PatchAt(std::string* file, size_t offset, const T& value) {
  memcpy(&(*file)[offset], &value, sizeof(value));
}

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_TEST_SUPPORT_MINIDUMP_FILE_BUILDER_H_
