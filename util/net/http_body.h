// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_NET_HTTP_BODY_H_
#define WRENFOLD_UTIL_NET_HTTP_BODY_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "util/file/file_io.h"
#include "util/file/file_reader.h"

namespace wrenfold {

// The body of an HTTP request as a pull stream: the transport drains it piece
// by piece while sending, so a body is never held in memory as a whole.
// Streams are consumed once, front to back.
class HTTPBodyStream {
 public:
  virtual ~HTTPBodyStream() = default;

  // Places up to |max_len| bytes in |buffer|. Returns the count (more than 0),
  // 0 at the end of the stream, or -1 on error (already logged). A |max_len|
  // above the largest FileOperationResult is treated as that value.
  virtual FileOperationResult GetBytesBuffer(uint8_t* buffer,
                                             size_t max_len) = 0;

 protected:
  HTTPBodyStream() = default;
};

// Hands out a copy of a string.
class StringHTTPBodyStream final : public HTTPBodyStream {
 public:
  explicit StringHTTPBodyStream(const std::string& string);
  StringHTTPBodyStream(const StringHTTPBodyStream&) = delete;
  StringHTTPBodyStream& operator=(const StringHTTPBodyStream&) = delete;
  ~StringHTTPBodyStream() override;

  FileOperationResult GetBytesBuffer(uint8_t* buffer, size_t max_len) override;

 private:
  std::string string_;
  size_t bytes_read_;
};

// Hands out what a reader yields from its current position, one Read() per
// call. The reader is not owned and must outlive the stream.
class FileReaderHTTPBodyStream final : public HTTPBodyStream {
 public:
  explicit FileReaderHTTPBodyStream(FileReaderInterface* reader);
  FileReaderHTTPBodyStream(const FileReaderHTTPBodyStream&) = delete;
  FileReaderHTTPBodyStream& operator=(const FileReaderHTTPBodyStream&) =
      delete;
  ~FileReaderHTTPBodyStream() override;

  FileOperationResult GetBytesBuffer(uint8_t* buffer, size_t max_len) override;

 private:
  FileReaderInterface* reader_;  // weak
  bool reached_eof_;
};

// The concatenation of other streams, which it owns.
class CompositeHTTPBodyStream final : public HTTPBodyStream {
 public:
  using PartsList = std::vector<std::unique_ptr<HTTPBodyStream>>;

  explicit CompositeHTTPBodyStream(PartsList parts);
  CompositeHTTPBodyStream(const CompositeHTTPBodyStream&) = delete;
  CompositeHTTPBodyStream& operator=(const CompositeHTTPBodyStream&) = delete;
  ~CompositeHTTPBodyStream() override;

  // Fills |buffer| from as many parts as it takes. A part's error is
  // returned as -1; the bytes already copied in that call are dropped.
  FileOperationResult GetBytesBuffer(uint8_t* buffer, size_t max_len) override;

 private:
  PartsList parts_;
  size_t current_part_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_NET_HTTP_BODY_H_
