// Copyright 2026 The Wrenfold Authors
//
// Bytes as hexadecimal text, two digits per byte, most significant nibble
// first.

#ifndef WRENFOLD_BASE_STRINGS_HEX_ENCODE_H_
#define WRENFOLD_BASE_STRINGS_HEX_ENCODE_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace wrenfold::base {

enum class HexCase { kLower, kUpper };

std::string HexEncode(const void* bytes,
                      size_t size,
                      HexCase hex_case = HexCase::kLower);

inline std::string HexEncode(const std::vector<uint8_t>& bytes,
                             HexCase hex_case = HexCase::kLower) {
  return HexEncode(bytes.data(), bytes.size(), hex_case);
}

}  // namespace wrenfold::base

#endif  // WRENFOLD_BASE_STRINGS_HEX_ENCODE_H_
