// Copyright 2026 The Wrenfold Authors

#include "util/net/http_body.h"

#include <string.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace wrenfold {

namespace {

// A request for more than a FileOperationResult can count is cut to that.
size_t ClampLength(size_t max_len) {
  // GetBytesBuffer returns its count as a FileOperationResult, so a larger count could not be
  // represented; every GetBytesBuffer here clamps its request before reading.
  return std::min(max_len, static_cast<size_t>(
                               std::numeric_limits<FileOperationResult>::max()));
}

}  // namespace

StringHTTPBodyStream::StringHTTPBodyStream(const std::string& string)
    : string_(string), bytes_read_(0) {}

StringHTTPBodyStream::~StringHTTPBodyStream() = default;

FileOperationResult StringHTTPBodyStream::GetBytesBuffer(uint8_t* buffer,
                                                         size_t max_len) {
  // bytes_read_ never exceeds string_.size(), so the subtraction cannot wrap; once everything has
  // been handed out, count is 0 and the call reports the end of the stream.
  const size_t count =
      std::min(ClampLength(max_len), string_.size() - bytes_read_);
  if (count > 0) {
    memcpy(buffer, string_.data() + bytes_read_, count);
    bytes_read_ += count;
  }
  return static_cast<FileOperationResult>(count);
}

FileReaderHTTPBodyStream::FileReaderHTTPBodyStream(FileReaderInterface* reader)
    : reader_(reader), reached_eof_(false) {}

FileReaderHTTPBodyStream::~FileReaderHTTPBodyStream() = default;

FileOperationResult FileReaderHTTPBodyStream::GetBytesBuffer(uint8_t* buffer,
                                                             size_t max_len) {
  // Once the reader has reported its end, it is never read again; later calls keep returning 0.
  if (reached_eof_)
    return 0;
  // The reader logs its own failure.
  const FileOperationResult result = reader_->Read(buffer, ClampLength(max_len));
  // Only a 0 sets the end flag; a -1 is passed through without setting it, so a later call reads
  // again.
  if (result == 0)
    reached_eof_ = true;
  return result;
}

CompositeHTTPBodyStream::CompositeHTTPBodyStream(PartsList parts)
    : parts_(std::move(parts)), current_part_(0) {}

CompositeHTTPBodyStream::~CompositeHTTPBodyStream() = default;

FileOperationResult CompositeHTTPBodyStream::GetBytesBuffer(uint8_t* buffer,
                                                            size_t max_len) {
  // Clamping once up front keeps filled, and so the returned count, within FileOperationResult.
  max_len = ClampLength(max_len);
  size_t filled = 0;
  // A short read from one part is followed by further reads, so one call fills the buffer across
  // part boundaries; e.g. max_len 7 over parts "abc" and "defgh" yields "abc", then the end of
  // that part, then "defg".
  while (filled < max_len && current_part_ < parts_.size()) {
    const FileOperationResult result =
        parts_[current_part_]->GetBytesBuffer(buffer + filled,
                                              max_len - filled);
    if (result < 0)
      return -1;
    // A part's 0 moves on to the next part; current_part_ only grows, so a drained part is never
    // asked again, and a call returns fewer than max_len bytes only when every part is done.
    if (result == 0)
      ++current_part_;
    else
      filled += static_cast<size_t>(result);
  }
  return static_cast<FileOperationResult>(filled);
}

}  // namespace wrenfold
