// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_BYTE_ARRAY_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_BYTE_ARRAY_WRITER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_writable.h"

namespace wrenfold {

// A MinidumpByteArray: a length and that many bytes, no terminator.
class MinidumpByteArrayWriter final : public internal::MinidumpWritable {
 public:
  MinidumpByteArrayWriter();
  MinidumpByteArrayWriter(const MinidumpByteArrayWriter&) = delete;
  MinidumpByteArrayWriter& operator=(const MinidumpByteArrayWriter&) = delete;
  ~MinidumpByteArrayWriter() override;

  // Replaces any previous bytes with a copy of data.
  void set_data(const std::vector<uint8_t>& data) { data_ = data; }
  // Copies size bytes starting at data, which must point to that many readable bytes; a size of 0
  // gives an empty array.
  void set_data(const uint8_t* data, size_t size) {
    data_.assign(data, data + size);
  }
  // The bytes as currently set, before or after Freeze.
  const std::vector<uint8_t>& data() const { return data_; }

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // Header carrying the length, which Freeze fills from data_.size().
  std::unique_ptr<MinidumpByteArray> minidump_array_;
  // Payload written directly after the header.
  std::vector<uint8_t> data_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_BYTE_ARRAY_WRITER_H_
