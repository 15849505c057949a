// Copyright 2026 The Wrenfold Authors

#include "base/strings/hex_encode.h"

#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"

namespace wrenfold::base {
namespace {

// Covers the 0x7f/0x80 boundary, both digit cases, and the pointer overload on a slice that starts
// in the middle of the vector.
TEST(HexEncode, TwoDigitsPerByteInOrder) {
  const std::vector<uint8_t> bytes = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(HexEncode(bytes), "00017f80abff");
  EXPECT_EQ(HexEncode(bytes, HexCase::kUpper), "00017F80ABFF");
  EXPECT_EQ(HexEncode(bytes.data() + 4, 2), "abff");
}

// A zero size must give empty text even with a null pointer, because the loop never touches the
// bytes.
TEST(HexEncode, NothingGivesEmptyText) {
  EXPECT_EQ(HexEncode(std::vector<uint8_t>()), "");
  EXPECT_EQ(HexEncode(nullptr, 0), "");
}

}  // namespace
}  // namespace wrenfold::base
