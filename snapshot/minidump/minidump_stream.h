// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_STREAM_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_STREAM_H_

#include <stdint.h>

#include <utility>
#include <vector>

namespace wrenfold {

// A stream of a type the reader does not interpret, with its bytes.
class MinidumpStream {
 public:
  MinidumpStream(uint32_t stream_type, std::vector<uint8_t> data)
      : stream_type_(stream_type), data_(std::move(data)) {}
  MinidumpStream(const MinidumpStream&) = delete;
  MinidumpStream& operator=(const MinidumpStream&) = delete;

  uint32_t stream_type() const { return stream_type_; }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  uint32_t stream_type_;
  std::vector<uint8_t> data_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_STREAM_H_
