// Copyright 2026 The Wrenfold Authors

#include "util/linux/memory_map.h"

#include <fcntl.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/linux/direct_ptrace_connection.h"
#include "util/linux/test_support/fake_ptrace_connection.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"
#include "util/test_support/traced_child.h"

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;

constexpr pid_t kPid = 4242;
constexpr char kMapsPath[] = "/proc/4242/maps";

// Each line below tests one parsing rule. The name is whatever follows the blanks after the inode,
// with its inner and trailing spaces kept. Offset and device are hexadecimal. A capital S also
// counts as shared. A line whose start equals its end adds no mapping.
TEST(MemoryMap, ParsesEveryField) {
  FakePtraceConnection connection(kPid, true);
  connection.SetFileContents(
      kMapsPath,
      "00400000-00401000 r-xp 00000000 fe:01 1234       /bin/with  two spaces \n"
      "00401000-00401000 rw-p 00000000 00:00 0 skipped: start equals end\n"
      "00401000-00403000 rw-s 00001000 103:1a 99 /dev/shm/x\n"
      "00403000-00404000 ---S 7fffffffffff0000 12345:6789a 77 name\n"
      "7f0000000000-7f0000001000 -w-p 00000000 00:00 0 \n"
      "7f0000001000-7f0000002000 --xp 00000000 00:00 0          \n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0   [vsyscall]\n");
  MemoryMap map;
  ASSERT_TRUE(map.Initialize(&connection));

  const MemoryMap::Mapping* m = map.FindMapping(0x400000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "/bin/with  two spaces ");
  EXPECT_TRUE(m->range.Is64Bit());
  EXPECT_EQ(m->range.Base(), 0x400000u);
  EXPECT_EQ(m->range.Size(), 0x1000u);
  // The first line's offset column of eight zeros parses to 0.
  EXPECT_EQ(m->offset, 0);
  EXPECT_EQ(m->device, makedev(0xfe, 0x01));
  EXPECT_EQ(m->inode, 1234u);
  EXPECT_TRUE(m->readable);
  EXPECT_FALSE(m->writable);
  EXPECT_TRUE(m->executable);
  EXPECT_FALSE(m->shareable);

  // The empty line added nothing; this is the next one.
  m = map.FindMapping(0x401000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "/dev/shm/x");
  EXPECT_EQ(m->range.Size(), 0x2000u);
  EXPECT_EQ(m->offset, 0x1000);
  EXPECT_EQ(m->device, makedev(0x103, 0x1a));
  EXPECT_EQ(m->inode, 99u);
  EXPECT_TRUE(m->writable);
  EXPECT_TRUE(m->shareable);

  // 0x403fff is the last byte of the 0x403000-0x404000 mapping, so the lookup still finds it.
  m = map.FindMapping(0x403fff);
  ASSERT_TRUE(m);
  // This is the largest offset in the test. The next step up, 0x8000000000000000, does not fit a
  // signed offset and is rejected in RejectsMalformedLines.
  EXPECT_EQ(m->offset, 0x7fffffffffff0000);
  // Device numbers wider than the classic 8+12 bits keep every bit.
  EXPECT_EQ(m->device, dev_t{0x9a} | dev_t{0x345} << 8 | dev_t{0x678} << 20 |
                           dev_t{0x12} << 44);
  // The permissions "---S" set none of the three access flags, but the capital S still marks the
  // mapping shared.
  EXPECT_FALSE(m->readable || m->writable || m->executable);
  EXPECT_TRUE(m->shareable);

  // This line ends in one space after the inode, so its name is empty.
  m = map.FindMapping(0x7f0000000800);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "");
  EXPECT_EQ(m->inode, 0u);
  EXPECT_TRUE(m->writable);
  // The next mapping starts where this one ends, and its line has only padding spaces after the
  // inode, so its name is empty as well.
  EXPECT_EQ(map.FindMapping(0x7f0000001000)->name, "");

  EXPECT_EQ(map.FindMappingWithName("[vsyscall]"),
            map.FindMapping(0xffffffffff600000));
  // Names must match exactly; a prefix of "[vsyscall]" finds nothing.
  EXPECT_FALSE(map.FindMappingWithName("[vsyscal"));
  EXPECT_FALSE(map.FindMapping(0x3fffff));
  EXPECT_FALSE(map.FindMapping(0x404000));
}

TEST(MemoryMap, RejectsMalformedLines) {
  // Each bad line is appended after this valid one. The failure must therefore come from the bad
  // line itself, not from the first line.
  const char* const kGood = "00001000-00002000 r--p 00000000 08:01 5 /a\n";
  const char* const kCases[] = {
      "00003000-00002000 r--p 00000000 08:01 5 /a\n",  // end below start
      "0000x000-00004000 r--p 00000000 08:01 5 /a\n",  // not hexadecimal
      "-00004000 r--p 00000000 08:01 5 /a\n",          // no start
      "00003000-00004000 r--p 00000000 08:01 5 /a",    // no final newline
      "00003000 00004000 r--p 00000000 08:01 5 /a\n",  // no dash
      "00003000-00004000 r-x 00000000 08:01 5 /a\n",   // three permissions
      "00003000-00004000 r-xpp 00000000 08:01 5 /a\n", // five permissions
      "00003000-00004000 rwxq 00000000 08:01 5 /a\n",  // bad sharing letter
      "00003000-00004000 xwrp 00000000 08:01 5 /a\n",  // letters out of place
      "00003000-00004000 r--p 0000000g 08:01 5 /a\n",  // offset not hex
      "00003000-00004000 r--p 8000000000000000 08:01 5 /a\n",  // offset < 0
      "00003000-00004000 r--p 00000000 8:01 5 /a\n",   // one-digit major
      "00003000-00004000 r--p 00000000 08:1 5 /a\n",   // one-digit minor
      "00003000-00004000 r--p 00000000 100000000:01 5 /a\n",  // major > 32 bits
      "00003000-00004000 r--p 00000000 0801 5 /a\n",   // no colon
      "00003000-00004000 r--p 00000000 08:01 5a /a\n", // inode not a number
      "00003000-00004000 r--p 00000000 08:01 -5 /a\n", // negative inode
      "00003000-00004000 r--p 00000000 08:01 5\n",     // nothing after inode
      "00003000-00003000 r--p 00000000 08:01 5 /a",    // empty, unterminated
      "+0003000-00004000 r--p 00000000 08:01 5 /a\n",  // sign
      " 0003000-00004000 r--p 00000000 08:01 5 /a\n",  // leading space
      "0x003000-00004000 r--p 00000000 08:01 5 /a\n",  // prefix
  };
  // Each case gets a fresh connection, map and log capture, so read counts and messages do not
  // carry over between cases.
  for (const char* bad : kCases) {
    SCOPED_TRACE(bad);
    FakePtraceConnection connection(kPid, true);
    connection.SetFileContents(kMapsPath, std::string(kGood) + bad);
    MemoryMap map;
    LogCapture log;
    EXPECT_FALSE(map.Initialize(&connection));
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("format error")));
    // A format error ends Initialize after a single read, unlike the overlapping lines in
    // OutOfOrderLinesAreReadAgainThenGivenUp, which are read again.
    EXPECT_EQ(connection.file_read_count(kMapsPath), 1u);
  }
}

TEST(MemoryMap, EmptyFileAndUnreadableFile) {
  FakePtraceConnection connection(kPid, true);
  MemoryMap map;
  // No contents were set for the maps path, so the read fails and Initialize returns false.
  EXPECT_FALSE(map.Initialize(&connection));

  connection.SetFileContents(kMapsPath, "");
  // The same map object is initialized again after the failure. An empty file parses to a map with
  // no mappings, which counts as success.
  ASSERT_TRUE(map.Initialize(&connection));
  EXPECT_FALSE(map.FindMapping(0));
}

TEST(MemoryMap, OutOfOrderLinesAreReadAgainThenGivenUp) {
  FakePtraceConnection connection(kPid, true);
  // The second line starts at 0x2000, before the first line's end at 0x3000. Overlapping lines
  // make Initialize read the file again.
  connection.SetFileContents(kMapsPath,
                             "00001000-00003000 r--p 00000000 08:01 5 /a\n"
                             "00002000-00004000 r--p 00000000 08:01 5 /a\n");
  MemoryMap map;
  LogCapture log;
  EXPECT_FALSE(map.Initialize(&connection));
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("retry count exceeded")));
  // The file is read three times, the first read plus two retries, before the retry count is
  // exceeded.
  EXPECT_EQ(connection.file_read_count(kMapsPath), 3u);
}

// A map with a [vvar] page, an unreadable gap and two file images.
class MemoryMapQueryTest : public testing::Test {
 protected:
  void SetUp() override {
    connection_.SetFileContents(
        kMapsPath,
        // 0: file 7 image, offset 0
        "00001000-00002000 r--p 00000000 08:01 7 /lib/libx.so\n"
        // 1: file 7, continued
        "00002000-00003000 r-xp 00001000 08:01 7 /lib/libx.so\n"
        // 2: [vvar], readable but left out
        "00003000-00004000 r--p 00000000 00:00 0 [vvar]\n"
        // 3: anonymous (the image's bss)
        "00004000-00005000 rw-p 00000000 00:00 0 \n"
        // 4: not readable
        "00005000-00006000 ---p 00000000 00:00 0 \n"
        // 5: another file
        "00006000-00007000 r--p 00000000 08:01 8 /lib/liby.so\n"
        // 6: file 7 mapped a second time
        "00010000-00011000 r--p 00000000 08:01 7 /lib/libx.so\n"
        // 7: its continuation
        "00011000-00012000 r-xp 00001000 08:01 7 /lib/libx.so\n");
    // Every query test depends on this parse succeeding, so a failure here stops the test.
    ASSERT_TRUE(map_.Initialize(&connection_));
  }

  const MemoryMap::Mapping* At(VMAddress address) {
    return map_.FindMapping(address);
  }

  FakePtraceConnection connection_{kPid, true};
  MemoryMap map_;
};

TEST_F(MemoryMapQueryTest, GetReadableRanges) {
  using Range = CheckedRange<VMAddress, VMSize>;
  struct Case {
    Range range;
    std::vector<Range> expected;
  };
  // The fixture's readable, reported memory is 0x1000-0x3000, 0x4000-0x5000, 0x6000-0x7000 and
  // 0x10000-0x12000. Each expected list is the requested range clipped to these pieces, with
  // adjacent readable mappings merged.
  const Case kCases[] = {
      // Two adjacent readable mappings give one range.
      {Range(0x1800, 0x1000), {Range(0x1800, 0x1000)}},
      // [vvar] and the unreadable mapping split the result.
      {Range(0x0, 0x20000),
       {Range(0x1000, 0x2000),
        Range(0x4000, 0x1000),
        Range(0x6000, 0x1000),
        Range(0x10000, 0x2000)}},
      {Range(0x3000, 0x1000), {}},  // only [vvar]
      {Range(0x5000, 0x800), {}},   // only unreadable memory
      // A mapping that merely ends at the range's start adds no empty range.
      {Range(0x7000, 0x100), {}},
      {Range(0x2000, 0x100), {Range(0x2000, 0x100)}},
      {Range(0x20000, 0x1000), {}},
      // A range that wraps is taken up to the top of the address space.
      {Range(0x11800, ~uint64_t{0}), {Range(0x11800, 0x800)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << c.range.base() << " + " << c.range.size());
    // Results are compared in order, so ranges must come back sorted by base.
    const std::vector<Range> ranges = map_.GetReadableRanges(c.range);
    ASSERT_EQ(ranges.size(), c.expected.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_EQ(ranges[i].base(), c.expected[i].base()) << i;
      EXPECT_EQ(ranges[i].size(), c.expected[i].size()) << i;
    }
  }
}

TEST_F(MemoryMapQueryTest, FindFilePossibleMmapStarts) {
  struct Case {
    VMAddress mapping;
    std::vector<VMAddress> expected;  // bases, nearest first
  };
  // Candidates are offset-0 mappings of the same file, identified by device and inode, at or below
  // the queried mapping. The nearest one comes first. An anonymous mapping's only candidate is
  // itself.
  const Case kCases[] = {
      {0x2000, {0x1000}},
      {0x1000, {0x1000}},            // an image start is its own candidate
      {0x11000, {0x10000, 0x1000}},  // nearest load of the file first
      {0x10000, {0x10000, 0x1000}},
      {0x4000, {0x4000}},            // anonymous: only itself
      {0x6000, {0x6000}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mapping);
    const MemoryMap::Mapping* mapping = At(c.mapping);
    ASSERT_TRUE(mapping);
    std::unique_ptr<MemoryMap::Iterator> it =
        map_.FindFilePossibleMmapStarts(*mapping);
    ASSERT_EQ(it->Count(), c.expected.size());
    for (VMAddress base : c.expected) {
      const MemoryMap::Mapping* start = it->Next();
      ASSERT_TRUE(start);
      EXPECT_EQ(start->range.Base(), base);
    }
    EXPECT_EQ(it->Count(), 0u);
    EXPECT_FALSE(it->Next());
  }
}

TEST_F(MemoryMapQueryTest, FindFilePossibleMmapStartsOfAStranger) {
  // This copies a real mapping but changes its offset to 0x2000, which no mapping in the fixture
  // has. The lookup therefore matches on the mapping's fields, not only on its address.
  MemoryMap::Mapping stranger = *At(0x2000);
  stranger.offset = 0x2000;
  {
    LogCapture log;
    EXPECT_EQ(map_.FindFilePossibleMmapStarts(stranger)->Count(), 0u);
    EXPECT_THAT(log.Messages(), Contains(HasSubstr("mapping not found")));
  }

  // Changing only the writable flag is enough to make the anonymous copy unknown to the map.
  MemoryMap::Mapping anonymous = *At(0x4000);
  anonymous.writable = false;
  LogCapture log;
  EXPECT_FALSE(map_.FindFilePossibleMmapStarts(anonymous)->Next());
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("mapping not found")));
}

// What the child mapped, for the real-process test.
struct ChildMappings {
  uint64_t spaced;   // a file whose name has spaces
  uint64_t deleted;  // a file removed after mapping it
  uint64_t stack;    // an address on the main thread's stack
  uint64_t code;     // an address in the test program's code
};

void* MapFile(const std::string& path) {
  // The file is created if needed and sized to one page, so the whole mapped page lies inside the
  // file. Failures call _exit because this runs in the child, not under the test's assertions.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, 4096) != 0)
    _exit(1);
  void* address = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  // Closing the descriptor does not undo the mapping; the mapping keeps the file referenced.
  close(fd);
  if (address == MAP_FAILED)
    _exit(1);
  return address;
}

TEST(MemoryMapRealProcess, FindsFilesStackAndProgram) {
  ScopedTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The name has inner double spaces and a trailing space, which the maps parser must keep as they
  // are.
  const std::string spaced = dir.path().value() + "/a name  with spaces ";
  const std::string deleted = dir.path().value() + "/gone";

  TracedChild child;
  ASSERT_TRUE(child.Start([&](int fd) {
    ChildMappings mappings;
    mappings.spaced = reinterpret_cast<uint64_t>(MapFile(spaced));
    mappings.deleted = reinterpret_cast<uint64_t>(MapFile(deleted));
    unlink(deleted.c_str());
    // The struct is a local in the child, so its address lies on the child's stack.
    mappings.stack = reinterpret_cast<uint64_t>(&mappings);
    mappings.code = reinterpret_cast<uint64_t>(&MapFile);
    WriteToParent(fd, mappings);
  }));
  ChildMappings mappings;
  // The parent blocks here until the child has written its addresses. This guarantees the mappings
  // exist before the maps file is read.
  ASSERT_TRUE(child.ReadFromChild(&mappings));

  DirectPtraceConnection connection;
  ASSERT_TRUE(connection.Initialize(child.pid()));
  MemoryMap map;
  ASSERT_TRUE(map.Initialize(&connection));

  struct stat spaced_stat;
  ASSERT_EQ(stat(spaced.c_str(), &spaced_stat), 0);
  // The offset of 100 bytes probes inside the page, not at its base.
  const MemoryMap::Mapping* m = map.FindMapping(mappings.spaced + 100);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, spaced);
  EXPECT_EQ(m->range.Base(), mappings.spaced);
  EXPECT_EQ(m->range.Size(), 4096u);
  EXPECT_EQ(m->inode, spaced_stat.st_ino);
  // The parsed major and minor numbers must combine into the same dev_t that stat() reports for
  // the file.
  EXPECT_EQ(m->device, spaced_stat.st_dev);
  // The file was mapped MAP_SHARED with PROT_READ only, hence shared and readable but not
  // writable.
  EXPECT_TRUE(m->shareable);
  EXPECT_TRUE(m->readable);
  EXPECT_FALSE(m->writable);

  m = map.FindMapping(mappings.deleted);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, deleted + " (deleted)");

  m = map.FindMapping(mappings.stack);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "[stack]");
  EXPECT_EQ(map.FindMappingWithName("[stack]"), m);
  const auto stack_ranges = map.GetReadableRanges(
      CheckedRange<VMAddress, VMSize>(mappings.stack, 64));
  ASSERT_EQ(stack_ranges.size(), 1u);
  EXPECT_EQ(stack_ranges[0].base(), mappings.stack);
  EXPECT_EQ(stack_ranges[0].size(), 64u);

  // The test program's code: its image starts at the file's offset 0.
  struct stat exe_stat;
  // The parent's own executable is compared because the child's code address is expected to belong
  // to the same file.
  ASSERT_EQ(stat("/proc/self/exe", &exe_stat), 0);
  m = map.FindMapping(mappings.code);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->executable);
  EXPECT_EQ(m->inode, exe_stat.st_ino);
  std::unique_ptr<MemoryMap::Iterator> starts =
      map.FindFilePossibleMmapStarts(*m);
  // The first candidate is the nearest start of the executable's image. It must map file offset 0
  // of the same inode, at or below the code mapping.
  const MemoryMap::Mapping* start = starts->Next();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->offset, 0);
  EXPECT_EQ(start->inode, exe_stat.st_ino);
  EXPECT_LE(start->range.Base(), m->range.Base());
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
