// Copyright 2026 The Wrenfold Authors
//
// The allow-list readers over records built in memory and served by
// FakeProcessMemory, in both widths: 32-bit x86 programs cannot run on the
// test machines, and no real client holds the hostile records below. A
// real client's records are read in the handler's crash tests.

#include "snapshot/sanitized/sanitization_information.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "snapshot/sanitized/process_memory_sanitized.h"
#include "util/process/process_memory_range.h"
#include "util/process/test_support/fake_process_memory.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using test::FakeProcessMemory;
using test::LogCapture;

using Ranges = std::vector<std::pair<VMAddress, VMAddress>>;

constexpr VMAddress kList = 0x10000;
constexpr VMAddress kNames = 0x20000;

// Adds a null-terminated pointer list at kList, of pointers |width| bytes
// wide, to the NUL-terminated |names|, which go to kNames and on.
// |terminated| false leaves the null pointer out.
void AddNameList(FakeProcessMemory* memory,
                 size_t width,
                 const std::vector<std::string>& names,
                 bool terminated = true) {
  std::string list;
  std::string text;
  for (const std::string& name : names) {
    const uint64_t address = kNames + text.size();
    list.append(reinterpret_cast<const char*>(&address), width);
    text.append(name);
    text.push_back('\0');
  }
  if (terminated)
    list.append(width, '\0');
  memory->AddSegment(kList, list);
  if (!text.empty())
    memory->AddSegment(kNames, text);
}

struct ReadResult {
  bool ok;
  std::vector<std::string> names;
  std::vector<std::string> log;
};

ReadResult ReadNames(const FakeProcessMemory& memory, bool is_64_bit) {
  ProcessMemoryRange range;
  EXPECT_TRUE(range.Initialize(&memory, is_64_bit));
  ReadResult result;
  result.names = {"unchanged"};
  LogCapture log;
  result.ok = ReadAllowedAnnotations(range, kList, &result.names);
  result.log = log.Messages();
  return result;
}

TEST(ReadAllowedAnnotations, BothWidths) {
  const std::string longest(255, 'n');
  for (const size_t width : {8u, 4u}) {
    SCOPED_TRACE(width);
    FakeProcessMemory memory;
    AddNameList(&memory, width, {"gpu*", "", longest});
    const ReadResult result = ReadNames(memory, width == 8);
    EXPECT_TRUE(result.ok);
    EXPECT_THAT(result.names, ElementsAre("gpu*", "", longest));
    EXPECT_TRUE(result.log.empty());
  }

  // Address 0 means no filtering: the list is left alone.
  FakeProcessMemory memory;
  ProcessMemoryRange range;
  ASSERT_TRUE(range.Initialize(&memory, true));
  std::vector<std::string> names = {"unchanged"};
  EXPECT_TRUE(ReadAllowedAnnotations(range, 0, &names));
  EXPECT_THAT(names, ElementsAre("unchanged"));
}

// Every hostile list fails with one line and leaves the names as they were.
TEST(ReadAllowedAnnotations, HostileLists) {
  const std::vector<std::string> most(kMaxAllowedAnnotations, "n");
  std::vector<std::string> too_many = most;
  too_many.push_back("one more");
  struct Case {
    const char* name;
    size_t width;
    std::vector<std::string> names;
    bool terminated;
    const char* log;
  };
  const Case cases[] = {
      {"name without terminator within 256 bytes", 8,
       {"ok", std::string(256, 'x')}, true, "unterminated string"},
      {"list without terminator", 8, {"a", "b"}, false, "pread64"},
      {"32-bit list without terminator", 4, {"a"}, false, "pread64"},
      {"more names than allowed", 8, too_many, true,
       "allowed annotation list exceeded maximum of 1024 names"},
      {"more names than allowed, never terminated", 4, too_many, false,
       "allowed annotation list exceeded maximum of 1024 names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcessMemory memory;
    AddNameList(&memory, c.width, c.names, c.terminated);
    const ReadResult result = ReadNames(memory, c.width == 8);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.names, ElementsAre("unchanged"));
    ASSERT_EQ(result.log.size(), 1u);
    EXPECT_THAT(result.log[0], HasSubstr(c.log));
  }

  // The bound itself is allowed.
  FakeProcessMemory memory;
  AddNameList(&memory, 8, most);
  const ReadResult result = ReadNames(memory, true);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.names.size(), kMaxAllowedAnnotations);

  // A 32-bit list that runs into the end of its address space.
  FakeProcessMemory high;
  high.AddValue(VMAddress{0xfffffff8}, uint32_t{kNames});
  high.AddSegment(kNames, std::string("name", 5));
  ProcessMemoryRange range;
  ASSERT_TRUE(range.Initialize(&high, false));
  std::vector<std::string> names;
  LogCapture log;
  EXPECT_FALSE(ReadAllowedAnnotations(range, 0xfffffff8, &names));
  EXPECT_THAT(log.Messages(), ElementsAre("read out of range"));
}

// The record at kList, its |size| naming |entries| at kNames.
void AddRanges(
    FakeProcessMemory* memory,
    const std::vector<SanitizationAllowedMemoryRanges::Range>& entries,
    VMSize size) {
  SanitizationAllowedMemoryRanges record;
  record.entries = kNames;
  record.size = size;
  memory->AddValue(kList, record);
  if (!entries.empty()) {
    memory->AddSegment(kNames, entries.data(),
                       entries.size() * sizeof(entries[0]));
  }
}

TEST(ReadAllowedMemoryRanges, RangesAndLimits) {
  using Range = SanitizationAllowedMemoryRanges::Range;
  const std::vector<Range> full(kMaxAllowedMemoryRanges + 1,
                                Range{0x1000, 0x10});
  struct Case {
    const char* name;
    bool is_64_bit;
    std::vector<Range> entries;
    VMSize size;
    bool ok;
    Ranges expected;
    const char* log;  // the last line; null: none
  };
  const Case cases[] = {
      {"two ranges", true, {{0x1000, 0x100}, {0x7fff00000000, 0x20}}, 2, true,
       {{0x1000, 0x1100}, {0x7fff00000000, 0x7fff00000020}}, nullptr},
      {"empty list", true, {}, 0, true, {}, nullptr},
      {"up to the end of the 64-bit space", true,
       {{0xfffffffffffffff0, 0xf}}, 1, true,
       {{0xfffffffffffffff0, 0xffffffffffffffff}}, nullptr},
      {"as many ranges as allowed", true, full, kMaxAllowedMemoryRanges,
       true, Ranges(kMaxAllowedMemoryRanges, {0x1000, 0x1010}), nullptr},
      {"one range too many", true, full, kMaxAllowedMemoryRanges + 1, false,
       {}, "list exceeded maximum, size=257"},
      {"a huge count", false, {}, ~VMSize{0}, false, {},
       "list exceeded maximum, size=18446744073709551615"},
      {"wraps the 64-bit space", true, {{0xfffffffffffffff0, 0x10}}, 1,
       false, {}, "Invalid range: base=18446744073709551600 length=16"},
      {"wraps the 32-bit space", false, {{0x1000, 0x10}, {0xfffffff0, 0x20}},
       2, false, {}, "Invalid range: base=4294967280 length=32"},
      {"beyond the 32-bit space", false, {{0x100000000, 0}}, 1, false, {},
       "Invalid range: base=4294967296 length=0"},
      {"entries missing", true, {{0x1000, 0x10}}, 2, false, {},
       "Failed to read allowed memory ranges"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcessMemory memory;
    AddRanges(&memory, c.entries, c.size);
    ProcessMemoryRange range;
    ASSERT_TRUE(range.Initialize(&memory, c.is_64_bit));
    Ranges ranges = {{1, 2}};  // replaced or emptied in every case
    LogCapture log;
    EXPECT_EQ(ReadAllowedMemoryRanges(range, kList, &ranges), c.ok);
    EXPECT_EQ(ranges, c.expected);
    const std::vector<std::string> messages = log.Messages();
    if (c.log) {
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.back(), c.log);
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }

  // An unreadable record; address 0 (no ranges).
  FakeProcessMemory memory;
  ProcessMemoryRange range;
  ASSERT_TRUE(range.Initialize(&memory, true));
  Ranges ranges = {{1, 2}};
  {
    LogCapture log;
    EXPECT_FALSE(ReadAllowedMemoryRanges(range, kList, &ranges));
    EXPECT_THAT(log.Messages(),
                ElementsAre(HasSubstr("pread64"),
                            "Failed to read allowed memory ranges"));
  }
  ranges = {{1, 2}};
  EXPECT_TRUE(ReadAllowedMemoryRanges(range, 0, &ranges));
  EXPECT_TRUE(ranges.empty());
}

// Reads pass only when they lie entirely inside one allowed range; a
// refusal reads nothing and says nothing.
TEST(ProcessMemorySanitized, ReadsOnlyInsideAllowedRanges) {
  FakeProcessMemory memory;
  memory.AddSegment(0x1000, std::string(0x300, 'a'));
  const Ranges allowed = {{0x1000, 0x1100}, {0x1100, 0x1200}};

  ProcessMemorySanitized sanitized;
  ASSERT_TRUE(sanitized.Initialize(&memory, &allowed));
  struct Case {
    VMAddress address;
    size_t size;
    ssize_t result;
  };
  const Case cases[] = {
      {0x1000, 0x100, 0x100},   // a whole range
      {0x10f0, 0x10, 0x10},     // up to its end
      {0x10f0, 0x20, 0},        // across two ranges that only touch
      {0x1200, 1, 0},           // the end is not inside
      {0xfff, 2, 0},            // starts before
      {0x1100, SIZE_MAX, 0},    // a size that would wrap
  };
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.size);
    char buffer[0x100] = {};
    // A refused read never touches the buffer, whatever its size.
    EXPECT_EQ(sanitized.ReadUpTo(c.address, c.size, buffer), c.result);
  }
  EXPECT_TRUE(log.Messages().empty());

  // No list, or an empty one, allows nothing.
  const Ranges none;
  for (const Ranges* list : {static_cast<const Ranges*>(nullptr), &none}) {
    ProcessMemorySanitized nothing;
    ASSERT_TRUE(nothing.Initialize(&memory, list));
    char byte;
    EXPECT_EQ(nothing.ReadUpTo(0x1000, 1, &byte), 0);
    EXPECT_FALSE(nothing.Read(0x1000, 1, &byte));
  }
}

}  // namespace
}  // namespace wrenfold
