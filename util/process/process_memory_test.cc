// Copyright 2026 The Wrenfold Authors

#include "util/process/process_memory.h"

#include <stdint.h>

#include <limits>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/process/process_memory_range.h"
#include "util/process/test_support/fake_process_memory.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;

// Consecutive bytes differ by 13, wrapping in char, and the seed sets them apart per segment, so a
// misplaced or repeated copy shows in the comparison.
std::string Pattern(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + i * 13);
  return bytes;
}

TEST(ProcessMemory, ReadAssemblesShortReadsAcrossSegments) {
  FakeProcessMemory memory;
  const std::string a = Pattern(100, 1);
  const std::string b = Pattern(50, 7);
  memory.AddSegment(0x1000, a);
  memory.AddSegment(0x1000 + a.size(), b);  // touches: one readable run
  // Each primitive call returns at most 7 bytes, forcing Read to assemble the 150 bytes, across
  // the segment boundary at 0x1064.
  memory.set_max_read_size(7);

  std::string out(150, '\0');
  ASSERT_TRUE(memory.Read(0x1000, out.size(), out.data()));
  EXPECT_EQ(out, a + b);
  // Ceiling of 150 / 7: 21 reads of 7 bytes give 147, and a 22nd reads the last 3.
  EXPECT_EQ(memory.read_count(), (150 + 6) / 7);
}

TEST(ProcessMemory, ReadOfNothingDoesNotRead) {
  FakeProcessMemory memory;
  // A null buffer is acceptable only because nothing is read.
  EXPECT_TRUE(memory.Read(0x1000, 0, nullptr));
  EXPECT_EQ(memory.read_count(), 0u);
}

TEST(ProcessMemory, ReadIntoAHoleFails) {
  FakeProcessMemory memory;
  memory.AddSegment(0x1000, Pattern(16, 1));
  char out[32];

  // The primitive fails (and logs) at the hole.
  {
    LogCapture log;
    EXPECT_FALSE(memory.Read(0x1000, 32, out));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("pread64")));
  }

  // The primitive reports the end of what is readable.
  memory.set_hole_result(0);
  {
    LogCapture log;
    // Eight bytes remain before the hole at 0x1010; the next call returns 0, which Read reports as
    // a short read.
    EXPECT_FALSE(memory.Read(0x1008, 9, out));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("short read")));
  }
}

TEST(ProcessMemory, ReadCStringAcrossChunks) {
  FakeProcessMemory memory;
  // A string longer than one 4096-byte chunk, delivered in short reads.
  const std::string long_string(5000, 'x');
  memory.AddSegment(0x10000, long_string + std::string("\0tail", 5));
  memory.set_max_read_size(1000);
  std::string out;
  // The NUL is at offset 5000, beyond the first 4096-byte chunk, and each chunk comes back in
  // reads of at most 1000 bytes.
  ASSERT_TRUE(memory.ReadCStringSizeLimited(0x10000, 8192, &out));
  EXPECT_EQ(out, long_string);
  // Ten 'x' bytes remain before the NUL.
  ASSERT_TRUE(memory.ReadCStringSizeLimited(0x10000 + 4990, 8192, &out));
  EXPECT_EQ(out, "xxxxxxxxxx");
  // Starting on the NUL itself gives an empty string and success.
  ASSERT_TRUE(memory.ReadCStringSizeLimited(0x10000 + 5000, 8192, &out));
  EXPECT_EQ(out, "");

  // A string that runs into a hole is unterminated; what was read is kept.
  memory.AddSegment(0x20000, "abc");
  memory.set_hole_result(0);
  {
    LogCapture log;
    // The hole returns 0 after "abc", which ends the loop without a terminator.
    EXPECT_FALSE(memory.ReadCStringSizeLimited(0x20000, 8192, &out));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("unterminated string")));
  }
  EXPECT_EQ(out, "abc");
}

TEST(ProcessMemory, ReadCStringSizeLimited) {
  FakeProcessMemory memory;
  memory.AddSegment(0x1000, std::string("abcde\0", 6));
  std::string out;
  {
    LogCapture log;
    // A limit of 5 stops just before the NUL at offset 5; a limit of 6 includes it.
    EXPECT_FALSE(memory.ReadCStringSizeLimited(0x1000, 5, &out));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("unterminated string")));
  }
  ASSERT_TRUE(memory.ReadCStringSizeLimited(0x1000, 6, &out));
  EXPECT_EQ(out, "abcde");
  // From 0x1003 the three bytes are "de" and the NUL.
  ASSERT_TRUE(memory.ReadCStringSizeLimited(0x1003, 3, &out));
  EXPECT_EQ(out, "de");
}

class ProcessMemoryRangeTest : public testing::Test {
 protected:
  void SetUp() override {
    // This segment ends exactly at 4 GiB, the top of a 32-bit space; the one at 0x2000 holds ten
    // digits and a NUL at 0x200a.
    memory_.AddSegment(0xfffff000, Pattern(0x1000, 3));
    memory_.AddSegment(0x2000, std::string("0123456789\0", 11));
  }

  FakeProcessMemory memory_;
};

TEST_F(ProcessMemoryRangeTest, ThirtyTwoBitWindowEndsAtFourGigabytes) {
  ProcessMemoryRange range;
  {
    LogCapture log;
    // A base at 4 GiB is past every 32-bit address.
    EXPECT_FALSE(range.Initialize(&memory_, false, 0x100000000, 0x10));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("invalid range")));
  }
  {
    LogCapture log;
    EXPECT_FALSE(range.Initialize(&memory_, false, 0xfffff000, 0x1001));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("invalid range")));
  }

  ASSERT_TRUE(range.Initialize(&memory_, false));
  EXPECT_FALSE(range.Is64Bit());
  EXPECT_EQ(range.Base(), 0u);
  // The window is [0, 0xffffffff), so address 0xffffffff is outside.
  EXPECT_EQ(range.Size(), 0xffffffffu);

  char out[16];
  ASSERT_TRUE(range.Read(0xfffffff0, 15, out));
  {
    LogCapture log;
    EXPECT_FALSE(range.Read(0xfffffff0, 16, out));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("read out of range")));
  }
  {
    LogCapture log;
    // 0xfffffff8 + 0x10 overflows 32 bits, so the range is invalid in this width.
    EXPECT_FALSE(range.Read(0xfffffff8, 0x10, out));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("read out of range")));
  }
  // An address that only truncation to 32 bits would bring into the window.
  {
    LogCapture log;
    EXPECT_FALSE(range.Read(0x1fffff000, 4, out));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("read out of range")));
  }
  EXPECT_EQ(memory_.read_count(), 1u);
}

TEST_F(ProcessMemoryRangeTest, SixtyFourBitWholeSpace) {
  ProcessMemoryRange range;
  ASSERT_TRUE(range.Initialize(&memory_, true));
  EXPECT_TRUE(range.Is64Bit());
  char out[16];
  // The 16 bytes end at 0x100000000, which a 64-bit window contains.
  ASSERT_TRUE(range.Read(0xfffffff0, 16, out));  // past 4 GiB is fine here

  constexpr VMAddress kMax = std::numeric_limits<VMAddress>::max();
  FakeProcessMemory top;
  top.AddSegment(kMax - 0xf, Pattern(16, 5));
  ASSERT_TRUE(range.Initialize(&top, true));
  // The segment holds the last 16 addresses, but only 15 lie inside the whole-space window.
  ASSERT_TRUE(range.Read(kMax - 0xf, 15, out));
  // The very last byte of the address space is outside the window.
  {
    LogCapture log;
    EXPECT_FALSE(range.Read(kMax, 1, out));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("read out of range")));
  }
}

TEST_F(ProcessMemoryRangeTest, RestrictRangeKeepsTheWindowOnFailure) {
  ProcessMemoryRange range;
  ASSERT_TRUE(range.Initialize(&memory_, false, 0x2000, 0x100));
  {
    LogCapture log;
    EXPECT_FALSE(range.RestrictRange(0x1fff, 0x10));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("invalid range")));
  }
  {
    LogCapture log;
    EXPECT_FALSE(range.RestrictRange(0x2000, 0x101));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("invalid range")));
  }
  EXPECT_EQ(range.Base(), 0x2000u);
  EXPECT_EQ(range.Size(), 0x100u);

  ProcessMemoryRange copy;
  ASSERT_TRUE(copy.Initialize(range));
  ASSERT_TRUE(copy.RestrictRange(0x2002, 4));
  char out[4];
  ASSERT_TRUE(copy.Read(0x2002, 4, out));
  EXPECT_EQ(std::string(out, 4), "2345");
  {
    LogCapture log;
    EXPECT_FALSE(copy.Read(0x2003, 4, out));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("read out of range")));
  }
  // The original window is untouched by the copy's narrowing.
  char whole[8];
  EXPECT_TRUE(range.Read(0x2000, sizeof(whole), whole));
}

TEST_F(ProcessMemoryRangeTest, CStringStopsAtTheWindowsEnd) {
  ProcessMemoryRange range;
  ASSERT_TRUE(range.Initialize(&memory_, false, 0x2000, 5));
  std::string out;
  // The string's terminator lies beyond the window: a large limit does not
  // let the read leave it.
  {
    LogCapture log;
    EXPECT_FALSE(range.ReadCStringSizeLimited(0x2001, 100, &out));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("unterminated string")));
  }
  EXPECT_EQ(out, "1234");

  // Eleven bytes take in the NUL at 0x200a, so a read from 0x2004 finds "456789" and its
  // terminator.
  ASSERT_TRUE(range.Initialize(&memory_, false, 0x2000, 11));
  ASSERT_TRUE(range.ReadCStringSizeLimited(0x2004, 100, &out));
  EXPECT_EQ(out, "456789");
  // 0x200b is the window's end, so ContainsValue rejects it before any read.
  EXPECT_FALSE(range.ReadCStringSizeLimited(0x200b, 1, &out));
}

TEST(ProcessMemoryRange, UninitializedReadsNothing) {
  ProcessMemoryRange range;
  char out[1];
  // Even a read of nothing fails, because memory_ is still null.
  EXPECT_FALSE(range.Read(0, 0, out));
  EXPECT_FALSE(range.Read(0, 1, out));
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
