// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_memory_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "snapshot/test_support/test_snapshots.h"
#include "minidump_writer/test_util/minidump_file_test_util.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace test {
namespace {

// A listed memory range as the tests compare it: start address and byte count.
struct Range {
  uint64_t address;
  uint64_t size;
  bool operator==(const Range& other) const {
    return address == other.address && size == other.size;
  }
};

// Prints a range for failure messages, e.g. "[0x1000, +0x200)".
std::ostream& operator<<(std::ostream& os, const Range& range) {
  return os << "[0x" << std::hex << range.address << ", +0x" << range.size
            << ")";
}

// Writes a snapshot with one thread whose stack is |stack| (if its size is
// not 0) and the given extra memory, and returns the memory list.
std::vector<Range> MemoryListOf(const Range& stack,
                                const std::vector<Range>& extra,
                                std::string* file_out = nullptr) {
  // The process has one thread with id 1. The stack's seed is 0x10, and the extra ranges get seeds
  // 0x20, 0x30 and so on. The test MergedRangeHoldsBothRangesBytes expects byte i of a range to
  // equal its seed plus i.
  TestProcessSnapshot snapshot;
  TestThreadSnapshot* thread = snapshot.AddThread(1);
  if (stack.size) {
    thread->stack =
        std::make_unique<TestMemorySnapshot>(stack.address, stack.size, 0x10);
  }
  uint8_t seed = 0x20;
  for (const Range& range : extra) {
    snapshot.extra_memory.push_back(
        std::make_unique<TestMemorySnapshot>(range.address, range.size, seed));
    seed += 0x10;
  }
  const std::string file = WriteMinidumpOf(snapshot);
  std::vector<Range> ranges;
  // A missing memory list stream fails the test and yields an empty result.
  const MINIDUMP_DIRECTORY* entry = FindStream(file, kMinidumpStreamTypeMemoryList);
  EXPECT_TRUE(entry);
  if (!entry)
    return ranges;
  const auto* list = RecordAtLocation<MINIDUMP_MEMORY_LIST>(file, entry->Location);
  if (!list)
    return ranges;
  // The stream holds a 4-byte count followed by the descriptors. Two ranges give 4 + 2 *
  // sizeof(MINIDUMP_MEMORY_DESCRIPTOR).
  EXPECT_EQ(entry->Location.DataSize,
            4 + list->NumberOfMemoryRanges * sizeof(MINIDUMP_MEMORY_DESCRIPTOR));
  for (uint32_t index = 0; index < list->NumberOfMemoryRanges; ++index) {
    const MINIDUMP_MEMORY_DESCRIPTOR& descriptor = list->MemoryRanges[index];
    // Checks the 16-byte alignment from SnapshotMinidumpMemoryWriter::Alignment and that each
    // range's bytes lie inside the file.
    EXPECT_EQ(descriptor.Memory.Rva % 16, 0u);
    EXPECT_TRUE(BytesAt(file, descriptor.Memory.Rva, descriptor.Memory.DataSize));
    ranges.push_back({descriptor.StartOfMemoryRange, descriptor.Memory.DataSize});
  }
  if (file_out)
    *file_out = file;
  return ranges;
}

TEST(MinidumpMemoryListWriter, MergesSortsAndDropsRanges) {
  struct Case {
    const char* name;
    Range stack;
    std::vector<Range> extra;
    std::vector<Range> expected;
  };
  // In "overlap with stack dropped", 0x8800 lies inside the stack [0x8000, 0x9000) and is dropped,
  // while 0x2000 is kept after the stack. In "contained range merges", [0x1010, +0x10) lies inside
  // [0x1000, +0x100) and adds nothing.
  const Case cases[] = {
      {"abutting ranges merge", {0, 0},
       {{0x1000, 0x100}, {0x1100, 0x100}}, {{0x1000, 0x200}}},
      {"overlapping ranges merge", {0, 0},
       {{0x1000, 0x100}, {0x1080, 0x100}}, {{0x1000, 0x180}}},
      {"contained range merges", {0, 0},
       {{0x1000, 0x100}, {0x1010, 0x10}}, {{0x1000, 0x100}}},
      {"overlap with stack dropped", {0x8000, 0x1000},
       {{0x8800, 0x10}, {0x2000, 0x10}}, {{0x8000, 0x1000}, {0x2000, 0x10}}},
      {"ending at stack start dropped", {0x8000, 0x1000},
       {{0x7f00, 0x100}}, {{0x8000, 0x1000}}},
      {"starting at stack end dropped", {0x8000, 0x1000},
       {{0x9000, 0x100}}, {{0x8000, 0x1000}}},
      {"empty range not listed", {0, 0},
       {{0x3000, 0}, {0x1000, 0x10}}, {{0x1000, 0x10}}},
      {"stack first then ascending addresses", {0x9000, 0x100},
       {{0x5000, 0x10}, {0x1000, 0x10}, {0x3000, 0x10}},
       {{0x9000, 0x100}, {0x1000, 0x10}, {0x3000, 0x10}, {0x5000, 0x10}}},
      {"chain merges into one", {0, 0},
       {{0x1200, 0x100}, {0x1000, 0x100}, {0x1100, 0x100}, {0x1300, 0x1}},
       {{0x1000, 0x301}}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EQ(MemoryListOf(test_case.stack, test_case.extra), test_case.expected);
  }
}

// The range [0x1000, +0x10) with seed 0x20 and the range [0x1008, +0x10) with seed 0x30 merge into
// [0x1000, +0x18).
TEST(MinidumpMemoryListWriter, MergedRangeHoldsBothRangesBytes) {
  std::string file;
  const std::vector<Range> ranges =
      MemoryListOf({0, 0}, {{0x1000, 0x10}, {0x1008, 0x10}}, &file);
  ASSERT_EQ(ranges.size(), 1u);
  const auto* list =
      StreamRecord<MINIDUMP_MEMORY_LIST>(file, kMinidumpStreamTypeMemoryList);
  ASSERT_TRUE(list);
  const auto* bytes = static_cast<const uint8_t*>(
      BytesAt(file, list->MemoryRanges[0].Memory.Rva, 0x18));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes[0], 0x20);         // first range
  // At the overlap 0x1008..0x100f, the first range's bytes win, giving 0x28..0x2f.
  EXPECT_EQ(bytes[0xf], 0x2f);       // first range still, where both overlap
  // File offset 0x10 is address 0x1010, which is offset 8 in the second range, so its value is
  // 0x38.
  EXPECT_EQ(bytes[0x10], 0x30 + 8);  // second range's ninth byte
  EXPECT_EQ(bytes[0x17], 0x30 + 0xf);
}

TEST(MinidumpMemoryListWriter, UnreadableRangeBecomesFiller) {
  TestProcessSnapshot snapshot;
  TestThreadSnapshot* thread = snapshot.AddThread(1);
  // The failing stack takes the filler path and logs a warning. LogCapture keeps that warning out
  // of the test output.
  thread->stack = std::make_unique<TestMemorySnapshot>(0x8000, 0x30, 0x10);
  thread->stack->should_fail = true;
  snapshot.extra_memory.push_back(
      std::make_unique<TestMemorySnapshot>(0x1000, 0x10, 0x40));
  LogCapture log;
  const std::string file = WriteMinidumpOf(snapshot);
  log.Messages();
  const auto* list =
      StreamRecord<MINIDUMP_MEMORY_LIST>(file, kMinidumpStreamTypeMemoryList);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->NumberOfMemoryRanges, 2u);
  const MINIDUMP_MEMORY_DESCRIPTOR& stack = list->MemoryRanges[0];
  ASSERT_EQ(stack.Memory.DataSize, 0x30u);
  // Unreadable memory still occupies its full 0x30 bytes, all of them 0xfe.
  EXPECT_EQ(file.substr(stack.Memory.Rva, 0x30), std::string(0x30, '\xfe'));
  // The range after it is where the layout put it.
  const MINIDUMP_MEMORY_DESCRIPTOR& extra = list->MemoryRanges[1];
  const auto* bytes =
      static_cast<const uint8_t*>(BytesAt(file, extra.Memory.Rva, 0x10));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes[0], 0x40);
  // The extra range ends exactly at the end of the file, which shows that late-phase memory is
  // written last and that the filler did not shift it.
  EXPECT_EQ(uint64_t{extra.Memory.Rva} + 0x10, file.size());
}

// Memory from the thread, from the exception and from the process all reaches the one list, sorted
// by address regardless of its source.
TEST(MinidumpMemoryListWriter, ThreadAndExceptionExtraMemoryIsListed) {
  TestProcessSnapshot snapshot;
  TestThreadSnapshot* thread = snapshot.AddThread(1);
  thread->extra_memory.push_back(
      std::make_unique<TestMemorySnapshot>(0x5000, 0x20, 1));
  snapshot.exception = std::make_unique<TestExceptionSnapshot>();
  snapshot.exception->thread_id = 1;
  snapshot.exception->extra_memory.push_back(
      std::make_unique<TestMemorySnapshot>(0x4000, 0x20, 2));
  snapshot.extra_memory.push_back(
      std::make_unique<TestMemorySnapshot>(0x6000, 0x20, 3));
  const std::string file = WriteMinidumpOf(snapshot);
  const auto* list =
      StreamRecord<MINIDUMP_MEMORY_LIST>(file, kMinidumpStreamTypeMemoryList);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->NumberOfMemoryRanges, 3u);
  // Unary plus passes a copy of the field's value to EXPECT_EQ rather than a reference to the
  // field.
  EXPECT_EQ(+list->MemoryRanges[0].StartOfMemoryRange, 0x4000u);
  EXPECT_EQ(+list->MemoryRanges[1].StartOfMemoryRange, 0x5000u);
  EXPECT_EQ(+list->MemoryRanges[2].StartOfMemoryRange, 0x6000u);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
