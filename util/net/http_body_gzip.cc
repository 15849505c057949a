// Copyright 2026 The Wrenfold Authors

#include "util/net/http_body_gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "base/logging.h"
#include "util/net/zlib.h"

namespace wrenfold {

// new z_stream() value-initializes the struct to zeros; zlib's own setup waits for the first
// GetBytesBuffer call.
GzipHTTPBodyStream::GzipHTTPBodyStream(std::unique_ptr<HTTPBodyStream> source)
    : input_(),
      source_(std::move(source)),
      z_stream_(new z_stream()),
      state_(kUninitialized) {}

// Done() already ends the deflate state when it enters kFinished or kError, and kUninitialized
// never started one, so only these two states still hold zlib memory.
GzipHTTPBodyStream::~GzipHTTPBodyStream() {
  // A stream abandoned part way (a failed transfer) only frees zlib's state.
  if (state_ == kOperating || state_ == kInputEOF)
    deflateEnd(z_stream_.get());
}

FileOperationResult GzipHTTPBodyStream::GetBytesBuffer(uint8_t* buffer,
                                                       size_t max_len) {
  switch (state_) {
    case kError:
      return -1;
    case kFinished:
      return 0;
    case kUninitialized: {
      // Z_NULL for zalloc, zfree and opaque selects zlib's default allocator. In the call below,
      // 15 bits is deflate's largest window and 8 is zlib's default memory level.
      z_stream_->zalloc = Z_NULL;
      z_stream_->zfree = Z_NULL;
      z_stream_->opaque = Z_NULL;
      const int zr = deflateInit2(z_stream_.get(),
                                  Z_DEFAULT_COMPRESSION,
                                  Z_DEFLATED,
                                  ZlibWindowBitsWithGzipWrapper(15),
                                  8,
                                  Z_DEFAULT_STRATEGY);
      if (zr != Z_OK) {
        LOG(ERROR) << "deflateInit2: " << ZlibErrorString(zr);
        // A failed setup leaves the stream in kError, so every later call returns -1 at once.
        state_ = kError;
        return -1;
      }
      state_ = kOperating;
      break;
    }
    case kOperating:
    case kInputEOF:
      break;
  }

  // zlib counts in 32 bits, and the result must fit a FileOperationResult.
  max_len = std::min({max_len,
                      static_cast<size_t>(std::numeric_limits<uInt>::max()),
                      static_cast<size_t>(
                          std::numeric_limits<FileOperationResult>::max())});
  z_stream_->next_out = buffer;
  z_stream_->avail_out = static_cast<uInt>(max_len);

  // Output is produced until the caller's buffer is full or the gzip stream ends; deflate may take
  // several input refills before it emits anything.
  while (z_stream_->avail_out > 0) {
    // input_ is refilled only after zlib has consumed all of it, since next_in may still point
    // into unread bytes there. A 0 from the source switches to kInputEOF and hands deflate an
    // empty input.
    if (state_ != kInputEOF && z_stream_->avail_in == 0) {
      const FileOperationResult input_bytes =
          source_->GetBytesBuffer(input_, sizeof(input_));
      if (input_bytes < 0) {
        Done(kError);
        return -1;
      }
      if (input_bytes == 0)
        state_ = kInputEOF;
      z_stream_->next_in = input_;
      z_stream_->avail_in = static_cast<uInt>(input_bytes);
    }

    // Z_FINISH is requested from the first call after the input ends and repeated until deflate
    // returns Z_STREAM_END; when the buffer fills first, deflate returns Z_OK and the next
    // GetBytesBuffer call continues the finish.
    const int zr = deflate(z_stream_.get(),
                           state_ == kInputEOF ? Z_FINISH : Z_NO_FLUSH);
    if (state_ == kInputEOF && zr == Z_STREAM_END) {
      Done(kFinished);
      // Done() turns kFinished into kError when releasing zlib's state fails; the bytes already
      // written in this call are then dropped.
      if (state_ == kError)
        return -1;
      break;
    }
    if (zr != Z_OK) {
      LOG(ERROR) << "deflate: " << ZlibErrorString(zr);
      Done(kError);
      return -1;
    }
  }

  // Example: max_len 1000 with 200 bytes of avail_out left returns 800. After the stream end, the
  // next call returns 0 through kFinished.
  return static_cast<FileOperationResult>(max_len - z_stream_->avail_out);
}

void GzipHTTPBodyStream::Done(State state) {
  const int zr = deflateEnd(z_stream_.get());
  // The end of an unfinished stream reports Z_DATA_ERROR by design; only a
  // failure to release a finished one is worth a line.
  if (zr != Z_OK && state == kFinished) {
    LOG(ERROR) << "deflateEnd: " << ZlibErrorString(zr);
    state = kError;
  }
  state_ = state;
}

}  // namespace wrenfold
