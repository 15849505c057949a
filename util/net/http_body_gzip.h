// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_NET_HTTP_BODY_GZIP_H_
#define WRENFOLD_UTIL_NET_HTTP_BODY_GZIP_H_

#include <stdint.h>

#include <memory>

#include "util/net/http_body.h"

typedef struct z_stream_s z_stream;

namespace wrenfold {

// The gzip compression of another stream, produced as it is pulled: only a
// 4096-byte input buffer and zlib's own state are held, whatever the size of
// the source.
class GzipHTTPBodyStream final : public HTTPBodyStream {
 public:
  explicit GzipHTTPBodyStream(std::unique_ptr<HTTPBodyStream> source);
  GzipHTTPBodyStream(const GzipHTTPBodyStream&) = delete;
  GzipHTTPBodyStream& operator=(const GzipHTTPBodyStream&) = delete;
  ~GzipHTTPBodyStream() override;

  FileOperationResult GetBytesBuffer(uint8_t* buffer, size_t max_len) override;

 private:
  // The stream only moves forward; kError is reachable from the first three.
  enum State : int {
    kUninitialized = 0,
    kOperating,
    kInputEOF,
    kFinished,
    kError,
  };

  // Releases the zlib state and enters |state| (kError if the release
  // reports an error).
  void Done(State state);

  uint8_t input_[4096];
  std::unique_ptr<HTTPBodyStream> source_;
  std::unique_ptr<z_stream> z_stream_;
  State state_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_NET_HTTP_BODY_GZIP_H_
