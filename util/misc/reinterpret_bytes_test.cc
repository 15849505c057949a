// Copyright 2026 The Wrenfold Authors

#include "util/misc/reinterpret_bytes.h"

#include <stdint.h>

#include <string>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

TEST(ReinterpretBytes, WideningZeroFills) {
  // Preset to all ones, so the test shows that widening clears the upper four bytes rather than
  // keeping them.
  uint64_t wide = 0xffffffffffffffff;
  ASSERT_TRUE(ReinterpretBytes(uint32_t{0xdeadbeef}, &wide));
  EXPECT_EQ(wide, 0xdeadbeefu);

  uint16_t narrow_source = 0xabcd;
  uint8_t bytes[5] = {1, 2, 3, 4, 5};
  // The two source bytes land little-endian as cd ab, and bytes 2 to 4 are zero-filled.
  ASSERT_TRUE(ReinterpretBytes(narrow_source, &bytes));
  EXPECT_EQ(bytes[0], 0xcd);
  EXPECT_EQ(bytes[1], 0xab);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[4], 0);
}

TEST(ReinterpretBytes, SameSizeKeepsTheBits) {
  uint32_t bits = 0;
  ASSERT_TRUE(ReinterpretBytes(1.0f, &bits));
  EXPECT_EQ(bits, 0x3f800000u);
}

// 0x00000000ffffffff narrows because its dropped high bytes are zero. 0x100000000 has a 1 in byte
// 4, so that call fails and narrow keeps 7.
TEST(ReinterpretBytes, NarrowingNeedsZeroHighBytes) {
  uint32_t narrow = 7;
  ASSERT_TRUE(ReinterpretBytes(uint64_t{0x00000000ffffffff}, &narrow));
  EXPECT_EQ(narrow, 0xffffffffu);

  narrow = 7;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ReinterpretBytes(uint64_t{0x100000000}, &narrow));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(narrow, 7u);
  EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
  EXPECT_NE(log.find("] information loss\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace wrenfold
