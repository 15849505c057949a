// Copyright 2026 The Wrenfold Authors

#include "util/misc/uuid.h"

#include <stdint.h>
#include <string.h>

#include <set>
#include <string>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// Ascending bytes whose text form is kText, so each group's byte order is easy to read below.
constexpr uint8_t kBytes[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
constexpr char kText[] = "00010203-0405-0607-0809-0a0b0c0d0e0f";

TEST(UUID, FromBytesReadsNetworkOrderAndLiesInHostOrder) {
  UUID uuid;
  uuid.InitializeFromBytes(kBytes);
  // The first eight bytes are read big-endian: 00 01 02 03 gives data_1 = 0x00010203, and 04 05
  // and 06 07 give 0x0405 and 0x0607.
  EXPECT_EQ(uuid.data_1, 0x00010203u);
  EXPECT_EQ(uuid.data_2, 0x0405u);
  EXPECT_EQ(uuid.data_3, 0x0607u);
  EXPECT_EQ(uuid.ToString(), kText);

  // Files and streams get the record as it lies in memory.
  constexpr uint8_t kInMemory[16] = {0x03, 0x02, 0x01, 0x00, 0x05, 0x04,
                                     0x07, 0x06, 0x08, 0x09, 0x0a, 0x0b,
                                     0x0c, 0x0d, 0x0e, 0x0f};
  // On the little-endian host those three fields lie byte-reversed in memory, while data_4 and
  // data_5 keep the input order.
  EXPECT_EQ(memcmp(&uuid, kInMemory, sizeof(uuid)), 0);
}

TEST(UUID, ZeroAndEquality) {
  UUID zero;
  zero.InitializeToZero();
  EXPECT_EQ(zero.ToString(), "00000000-0000-0000-0000-000000000000");
  UUID other;
  other.InitializeFromBytes(kBytes);
  EXPECT_NE(zero, other);
  // Dirtying the last byte first shows that InitializeToZero clears the whole record.
  other.data_5[5] = 0;
  other.InitializeToZero();
  EXPECT_EQ(zero, other);
}

TEST(UUID, FromString) {
  struct StringCase {
    std::string text;
    bool valid;
  };
  const std::string text(kText);
  // Upper-case digits parse to the same value, and ToString prints them lower-case. The last row
  // is 36 bytes with an embedded NUL, which fails the layout check because NUL is not a hex digit.
  const StringCase kCases[] = {
      {text, true},
      {"00010203-0405-0607-0809-0A0B0C0D0E0F", true},
      {"", false},
      {text.substr(0, 35), false},
      {text + "0", false},
      // A dash replaced by a digit, and a dash moved.
      {"00010203004050607-0809-0a0b0c0d0e0f", false},
      {"0001020-30405-0607-0809-0a0b0c0d0e0f", false},
      {"00010203-0405-0607-0809-0a0b0c0d0e0g", false},
      // Forms the scanf conversions alone would let through.
      {" 0010203-0405-0607-0809-0a0b0c0d0e0f", false},
      {"+0010203-0405-0607-0809-0a0b0c0d0e0f", false},
      {"0x010203-0405-0607-0809-0a0b0c0d0e0f", false},
      {"00010203-0x05-0607-0809-0a0b0c0d0e0f", false},
      {std::string("00010203-0405-0607-0809-0a0b0c0d0e0\0", 36), false},
  };
  for (const StringCase& c : kCases) {
    UUID uuid;
    uuid.InitializeFromBytes(kBytes);
    // Each row starts from a value no valid row parses to, so a failed parse that wrote any field
    // would break the equality check.
    uuid.data_5[5] = 0x77;
    const UUID before = uuid;
    EXPECT_EQ(uuid.InitializeFromString(c.text), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(uuid.ToString(), kText) << c.text;
    } else {
      EXPECT_EQ(uuid, before) << c.text;
    }
  }
}

TEST(UUID, NewIsRandomVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    UUID uuid;
    ASSERT_TRUE(uuid.InitializeWithNew());
    const std::string text = uuid.ToString();
    ASSERT_EQ(text.size(), 36u);
    // Character 14 opens the third group, whose top nibble is the version. Character 19 opens the
    // fourth group, whose top two bits 10 allow only 8, 9, a or b.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    UUID parsed;
    ASSERT_TRUE(parsed.InitializeFromString(text));
    EXPECT_EQ(parsed, uuid);
    seen.insert(text);
  }
  // Twenty distinct texts show that the random bytes differ between calls.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(UUID, OrderIsByteWiseInMemory) {
  UUID small;
  UUID large;
  small.InitializeToZero();
  large.InitializeToZero();
  // In memory 0x100 is 00 01 00 00 and 0x1 is 01 00 00 00.
  small.data_1 = 0x100;
  large.data_1 = 0x1;
  // operator< compares bytes in memory, not numeric values, and is false for equal records.
  EXPECT_LT(small, large);
  EXPECT_FALSE(large < small);
  EXPECT_FALSE(small < small);
}

}  // namespace
}  // namespace wrenfold
