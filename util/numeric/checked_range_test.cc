// Copyright 2026 The Wrenfold Authors

#include "util/numeric/checked_range.h"

#include <stdint.h>

#include <limits>

#include "gtest/gtest.h"
#include "util/numeric/checked_address_range.h"

namespace wrenfold {
namespace test {
namespace {

constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

// Validity is `size <= max - base`, so the boundary cases sit right at the top of each width. For
// example, {1, kMax32} is invalid because max - 1 = 0xfffffffe is below the size. {0x80000000,
// 0x7fffffff} is valid because max - base equals the size exactly, giving end 0xffffffff.
TEST(CheckedRange, IsValidAtTheTopOfEachWidth) {
  struct Case32 {
    uint32_t base, size;
    bool valid;
  };
  const Case32 k32[] = {
      {0, 0, true},
      {0, kMax32, true},
      {1, kMax32, false},
      {kMax32, 0, true},
      {kMax32, 1, false},
      {0x80000000, 0x7fffffff, true},
      {0x80000000, 0x80000000, false},
  };
  for (const Case32& c : k32) {
    // Hex output names the failing row, since the loop body is the same for every case.
    SCOPED_TRACE(testing::Message() << std::hex << c.base << " + " << c.size);
    EXPECT_EQ(CheckedRange<uint32_t>(c.base, c.size).IsValid(), c.valid);
  }

  struct Case64 {
    uint64_t base, size;
    bool valid;
  };
  // The same rule in 64 bits. {0xffffffff, 0xffffffff} ends at 0x1fffffffe, which fits, while two
  // halves of 2^64 reach exactly 2^64 and wrap.
  const Case64 k64[] = {
      {0, kMax64, true},
      {1, kMax64, false},
      {kMax64, 0, true},
      {kMax64, 1, false},
      {0xffffffff, 0xffffffff, true},  // wraps in 32 bits, not in 64
      {0x8000000000000000, 0x8000000000000000, false},
  };
  for (const Case64& c : k64) {
    SCOPED_TRACE(testing::Message() << std::hex << c.base << " + " << c.size);
    EXPECT_EQ(CheckedRange<uint64_t>(c.base, c.size).IsValid(), c.valid);
  }
}

TEST(CheckedRange, ContainsAndOverlaps) {
  // The end is exclusive, so 0x1fff is the last member and 0x2000 is outside.
  const CheckedRange<uint32_t> range(0x1000, 0x1000);  // [0x1000, 0x2000)
  EXPECT_FALSE(range.ContainsValue(0xfff));
  EXPECT_TRUE(range.ContainsValue(0x1000));
  EXPECT_TRUE(range.ContainsValue(0x1fff));
  EXPECT_FALSE(range.ContainsValue(0x2000));

  struct Case {
    uint32_t base, size;
    bool contains, overlaps;
  };
  // Containment needs that.base >= 0x1000 and that.end <= 0x2000. Overlap needs both non-empty and
  // each base below the other's end. {0x1800, 0x801} ends at 0x2001, so it is not contained, yet
  // 0x1800 < 0x2000 makes it overlap. {0x2000, 0x10} fails 0x2000 < 0x2000, so merely touching is
  // not overlapping.
  const Case kCases[] = {
      {0x1000, 0x1000, true, true},    // itself
      {0x1800, 0x800, true, true},     // the tail
      {0x1800, 0x801, false, true},    // one past the end
      {0xfff, 0x2, false, true},       // one before the start
      {0x2000, 0x10, false, false},    // touches the end
      {0xf00, 0x100, false, false},    // touches the start
      {0x1800, 0, true, false},        // empty: inside, but overlaps nothing
      {0x2000, 0, true, false},        // empty at the end
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.base << " + " << c.size);
    const CheckedRange<uint32_t> that(c.base, c.size);
    EXPECT_EQ(range.ContainsRange(that), c.contains);
    EXPECT_EQ(range.OverlapsRange(that), c.overlaps);
    // Overlap is checked in both directions to show that the relation is symmetric.
    EXPECT_EQ(that.OverlapsRange(range), c.overlaps);
  }
  // An empty range at the base overlaps nothing, because the zero size on the calling side is
  // tested as well.
  EXPECT_FALSE(CheckedRange<uint32_t>(0x1000, 0).OverlapsRange(range));
}

TEST(CheckedAddressRange, ChecksInTheRangesOwnWidth) {
  struct Case {
    bool is_64_bit;
    uint64_t base, size;
    bool valid;
    uint64_t end;
  };
  // End() wraps in the range's width. 0x1000 + 0xffffffff truncates to 0xfff. A base or size with
  // high bits keeps only its low 32 bits, so both oversized rows end at 0x10. In 64 bits, 1 +
  // kMax64 wraps to 0.
  const Case kCases[] = {
      {false, 0, kMax32, true, kMax32},
      {false, 0x1000, kMax32, false, 0xfff},      // wraps in 32 bits
      {false, 0x100000000, 0x10, false, 0x10},    // base does not fit
      {false, 0x10, 0x100000000, false, 0x10},    // size does not fit
      {false, 0xfffff000, 0xfff, true, kMax32},
      {true, 0x1000, kMax32, true, 0x100000fff},
      {true, 0x100000000, 0x10, true, 0x100000010},
      {true, 1, kMax64, false, 0},
      {true, 0, kMax64, true, kMax64},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.base << " + " << c.size
                                    << (c.is_64_bit ? " (64)" : " (32)"));
    // Is64Bit() must echo the constructor flag for every row, whatever the values.
    const CheckedVMAddressRange range(c.is_64_bit, c.base, c.size);
    EXPECT_EQ(range.Is64Bit(), c.is_64_bit);
    EXPECT_EQ(range.IsValid(), c.valid);
    EXPECT_EQ(range.End(), c.end);
  }
}

TEST(CheckedAddressRange, ContainsValueAndRange) {
  // This covers [0xfffff000, 0xffffffff). Its end is the top 32-bit value, excluded, so 0xfffffffe
  // is the last member.
  const CheckedVMAddressRange range32(false, 0xfffff000, 0xfff);
  EXPECT_TRUE(range32.IsValid());
  EXPECT_TRUE(range32.ContainsValue(0xfffffffe));
  EXPECT_FALSE(range32.ContainsValue(0xffffffff));
  // Truncated to 32 bits this would be 0xfffff000, inside the range.
  EXPECT_FALSE(range32.ContainsValue(0x1fffff000));
  // 0xfffff800 + 0x7ff ends exactly at 0xffffffff, so it is contained. The next range starts below
  // 0xfffff000 and is not.
  EXPECT_TRUE(
      range32.ContainsRange(CheckedVMAddressRange(false, 0xfffff800, 0x7ff)));
  EXPECT_FALSE(
      range32.ContainsRange(CheckedVMAddressRange(false, 0xffffe800, 0x800)));

  // This covers [0x100000000, 0x100001000). Values below the base or at or past the end are
  // rejected.
  const CheckedVMAddressRange range64(true, 0x100000000, 0x1000);
  EXPECT_TRUE(range64.ContainsValue(0x100000fff));
  EXPECT_FALSE(range64.ContainsValue(0x101000000));
  EXPECT_FALSE(range64.ContainsValue(0xfff));

  // The default range is 32-bit with base and size 0. It is valid but holds no value, since 0 < 0
  // fails.
  const CheckedVMAddressRange empty;
  EXPECT_FALSE(empty.Is64Bit());
  EXPECT_TRUE(empty.IsValid());
  EXPECT_FALSE(empty.ContainsValue(0));
}

TEST(CheckedAddressRange, AsString) {
  // Base and size print in hex without padding, followed by the width.
  EXPECT_EQ(CheckedVMAddressRange(false, 0x1000, 0x20).AsString(),
            "0x1000 + 0x20 (32)");
  EXPECT_EQ(CheckedVMAddressRange(true, 0x7fff00001000, 0x3000).AsString(),
            "0x7fff00001000 + 0x3000 (64)");
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
