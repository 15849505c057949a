// Copyright 2026 The Wrenfold Authors

#include "util/misc/range_set.h"

#include <limits>

#include "gtest/gtest.h"

namespace wrenfold {
namespace test {
namespace {

TEST(RangeSet, OverlappingRangesMerge) {
  RangeSet ranges;
  ranges.Insert(0x1000, 0x1000);
  ranges.Insert(0x1800, 0x1800);
  EXPECT_FALSE(ranges.Contains(0xfff));
  EXPECT_TRUE(ranges.Contains(0x1000));
  EXPECT_TRUE(ranges.Contains(0x2000));
  EXPECT_TRUE(ranges.Contains(0x2fff));
  EXPECT_FALSE(ranges.Contains(0x3000));

  // One range that swallows three and bridges the gaps between them.
  RangeSet spans;
  spans.Insert(0x1000, 0x100);
  spans.Insert(0x2000, 0x100);
  spans.Insert(0x3000, 0x100);
  EXPECT_FALSE(spans.Contains(0x1800));
  spans.Insert(0x10f0, 0x2000);
  EXPECT_TRUE(spans.Contains(0x1000));
  EXPECT_TRUE(spans.Contains(0x1800));
  EXPECT_TRUE(spans.Contains(0x30ff));
  EXPECT_FALSE(spans.Contains(0x3100));
}

TEST(RangeSet, TouchingRangesBothCount) {
  RangeSet ranges;
  ranges.Insert(0x1000, 0x1000);
  ranges.Insert(0x2000, 0x1000);
  EXPECT_TRUE(ranges.Contains(0x1fff));
  EXPECT_TRUE(ranges.Contains(0x2000));
  EXPECT_TRUE(ranges.Contains(0x2fff));
  EXPECT_FALSE(ranges.Contains(0x3000));
}

TEST(RangeSet, EmptyAndTopOfAddressSpace) {
  RangeSet ranges;
  ranges.Insert(0x1000, 0);
  EXPECT_FALSE(ranges.Contains(0x1000));

  constexpr VMAddress kMax = std::numeric_limits<VMAddress>::max();
  // A size that runs past the top is clipped, not wrapped to low addresses.
  ranges.Insert(kMax - 0xf, 0x100);
  EXPECT_TRUE(ranges.Contains(kMax));
  EXPECT_TRUE(ranges.Contains(kMax - 0xf));
  EXPECT_FALSE(ranges.Contains(0));
  EXPECT_FALSE(ranges.Contains(0x80));
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
