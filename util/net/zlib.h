// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_NET_ZLIB_H_
#define WRENFOLD_UTIL_NET_ZLIB_H_

#include <string>

namespace wrenfold {

// zlib's window-bits argument that asks for the gzip wrapper around the
// deflate stream: |window_bits| + 16.
int ZlibWindowBitsWithGzipWrapper(int window_bits);

// zlib's text for the result code |zr|, then the code: "text (code)".
std::string ZlibErrorString(int zr);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_NET_ZLIB_H_
