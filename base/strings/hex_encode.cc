// Copyright 2026 The Wrenfold Authors

#include "base/strings/hex_encode.h"

namespace wrenfold::base {

// Each byte becomes the digit for its high nibble and then the one for its low nibble, so 0xAB
// gives "ab", or "AB" with kUpper. A size of 0 gives empty text and never reads |bytes|.
std::string HexEncode(const void* bytes, size_t size, HexCase hex_case) {
  const char* digits =
      hex_case == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  std::string hex;
  // The output is exactly two characters per input byte, so this single reservation is enough for
  // the whole loop.
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += digits[in[i] >> 4];
    hex += digits[in[i] & 0xf];
  }
  return hex;
}

}  // namespace wrenfold::base
