// Copyright 2026 The Wrenfold Authors

#include "snapshot/minidump/test_support/minidump_file_builder.h"

namespace wrenfold {
namespace test {

// bytes_ starts as a zero-filled block the size of the header, which Finish() overwrites. With a
// 32-byte header, the first record lands at offset 32.
MinidumpFileBuilder::MinidumpFileBuilder()
    : bytes_(sizeof(MINIDUMP_HEADER), '\0'), directory_(), time_date_stamp_(0) {}

uint32_t MinidumpFileBuilder::NextOffset() const {
  // Rounds the current size up to a multiple of 4: a size of 33 gives 36&~3 = 36, and a size of 32
  // gives 35&~3 = 32.
  return static_cast<uint32_t>((bytes_.size() + 3) & ~size_t{3});
}

uint32_t MinidumpFileBuilder::Append(const void* data, size_t size) {
  const uint32_t offset = NextOffset();
  // Growing the string pads the alignment gap with zero bytes.
  bytes_.resize(offset);
  bytes_.append(static_cast<const char*>(data), size);
  return offset;
}

MINIDUMP_LOCATION_DESCRIPTOR MinidumpFileBuilder::AppendLocation(
    const void* data,
    size_t size) {
  MINIDUMP_LOCATION_DESCRIPTOR location;
  location.DataSize = static_cast<uint32_t>(size);
  location.Rva = Append(data, size);
  return location;
}

uint32_t MinidumpFileBuilder::AppendUTF8String(const std::string& string) {
  // The vector is zero-initialized, so its last byte is the NUL terminator, which the length field
  // does not count. For "ab": length 2, and 4+2+1 = 7 bytes are appended.
  std::vector<uint8_t> bytes(sizeof(uint32_t) + string.size() + 1);
  const uint32_t length = static_cast<uint32_t>(string.size());
  memcpy(bytes.data(), &length, sizeof(length));
  memcpy(bytes.data() + sizeof(length), string.data(), string.size());
  return Append(bytes.data(), bytes.size());
}

uint32_t MinidumpFileBuilder::AppendUTF16String(const std::u16string& string) {
  // The length counts bytes, not code units. For u"ab": length 4, and 4+4+2 = 10 bytes, the last
  // two zero as the terminator.
  const uint32_t length = static_cast<uint32_t>(string.size() * 2);
  std::vector<uint8_t> bytes(sizeof(uint32_t) + length + 2);
  memcpy(bytes.data(), &length, sizeof(length));
  memcpy(bytes.data() + sizeof(length), string.data(), length);
  return Append(bytes.data(), bytes.size());
}

uint32_t MinidumpFileBuilder::AppendByteArray(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes(sizeof(uint32_t) + data.size());
  const uint32_t length = static_cast<uint32_t>(data.size());
  memcpy(bytes.data(), &length, sizeof(length));
  // Skips memcpy when the vector is empty, since its data() may then be null.
  if (!data.empty()) {
    memcpy(bytes.data() + sizeof(length), data.data(), data.size());
  }
  return Append(bytes.data(), bytes.size());
}

void MinidumpFileBuilder::AddStream(
    uint32_t type,
    const MINIDUMP_LOCATION_DESCRIPTOR& location) {
  MINIDUMP_DIRECTORY entry;
  entry.StreamType = type;
  entry.Location = location;
  // Entries keep the order they were added in and are only written out by Finish().
  directory_.push_back(entry);
}

MINIDUMP_LOCATION_DESCRIPTOR MinidumpFileBuilder::AddStreamData(
    uint32_t type,
    const void* data,
    size_t size) {
  const MINIDUMP_LOCATION_DESCRIPTOR location = AppendLocation(data, size);
  AddStream(type, location);
  return location;
}

// Appends the directory each time it is called, so it should be called once, after all records.
// With no streams, StreamDirectoryRva stays 0 from the zeroed header.
std::string MinidumpFileBuilder::Finish() {
  MINIDUMP_HEADER header = {};
  header.Signature = MINIDUMP_SIGNATURE;
  header.Version = MINIDUMP_VERSION;
  header.NumberOfStreams = static_cast<uint32_t>(directory_.size());
  header.TimeDateStamp = time_date_stamp_;
  if (!directory_.empty()) {
    header.StreamDirectoryRva =
        Append(directory_.data(), directory_.size() * sizeof(directory_[0]));
  }
  // The header goes into the zeroed space reserved by the constructor at offset 0.
  memcpy(&bytes_[0], &header, sizeof(header));
  return bytes_;
}

}  // namespace test
}  // namespace wrenfold
