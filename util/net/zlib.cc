// Copyright 2026 The Wrenfold Authors

#include "util/net/zlib.h"

#include <stdio.h>
#include <zlib.h>

namespace wrenfold {

int ZlibWindowBitsWithGzipWrapper(int window_bits) {
  return window_bits + 16;
}

std::string ZlibErrorString(int zr) {
  char text[128];
  snprintf(text, sizeof(text), "%s (%d)", zError(zr), zr);
  return text;
}

}  // namespace wrenfold
