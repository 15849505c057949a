// Copyright 2026 The Wrenfold Authors

#include "util/posix/scoped_mmap.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using test::LogCapture;
using testing::ElementsAre;
using testing::IsEmpty;

size_t PageSize() {
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

char* PageAt(void* base, size_t index) {
  return static_cast<char*>(base) + index * PageSize();
}

// Whether the page at |addr| is mapped: mincore() fails with ENOMEM for
// unmapped addresses.
bool IsMapped(void* addr) {
  unsigned char vec;
  if (mincore(addr, PageSize(), &vec) == 0)
    return true;
  EXPECT_EQ(errno, ENOMEM);
  return false;
}

// The permission field ("rw-p") of the /proc/self/maps line holding |addr|.
std::string PermissionsOf(void* addr) {
  FILE* maps = fopen("/proc/self/maps", "r");
  EXPECT_TRUE(maps);
  if (!maps)
    return std::string();
  char line[512];
  std::string result;
  const uintptr_t target = reinterpret_cast<uintptr_t>(addr);
  while (fgets(line, sizeof(line), maps)) {
    unsigned long start, end;
    char perms[5];
    if (sscanf(line, "%lx-%lx %4s", &start, &end, perms) == 3 &&
        start <= target && target < end) {
      result = perms;
      break;
    }
  }
  fclose(maps);
  return result;
}

bool MapAnonymous(ScopedMmap* mapping, size_t len) {
  return mapping->ResetMmap(nullptr, len, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

TEST(ScopedMmap, MapsAndUnmapsOnDestruction) {
  void* addr;
  {
    ScopedMmap mapping;
    EXPECT_FALSE(mapping.is_valid());
    // Not a whole page: the whole page is mapped.
    ASSERT_TRUE(MapAnonymous(&mapping, 10));
    EXPECT_TRUE(mapping.is_valid());
    EXPECT_EQ(mapping.len(), 10u);
    addr = mapping.addr();
    memset(addr, 0x5a, PageSize());
    EXPECT_EQ(mapping.addr_as<char*>()[PageSize() - 1], 0x5a);
  }
  EXPECT_FALSE(IsMapped(addr));
}

TEST(ScopedMmap, ResetAddrLenUnmapsOnlyTheUncoveredPages) {
  ScopedMmap mapping;
  ASSERT_TRUE(MapAnonymous(&mapping, 4 * PageSize()));
  void* base = mapping.addr();
  // Keep pages 1 and 2 (the length ends inside page 2).
  LogCapture capture;
  EXPECT_TRUE(mapping.ResetAddrLen(PageAt(base, 1), PageSize() + 1));
  EXPECT_THAT(capture.Messages(), IsEmpty());
  EXPECT_EQ(mapping.addr(), PageAt(base, 1));
  EXPECT_FALSE(IsMapped(PageAt(base, 0)));
  EXPECT_TRUE(IsMapped(PageAt(base, 1)));
  EXPECT_TRUE(IsMapped(PageAt(base, 2)));
  EXPECT_FALSE(IsMapped(PageAt(base, 3)));

  EXPECT_TRUE(mapping.Reset());
  EXPECT_FALSE(mapping.is_valid());
  EXPECT_FALSE(IsMapped(PageAt(base, 1)));
  EXPECT_FALSE(IsMapped(PageAt(base, 2)));
}

TEST(ScopedMmap, ResetMmapReleasesThePreviousMappingFirst) {
  ScopedMmap mapping;
  ASSERT_TRUE(MapAnonymous(&mapping, PageSize()));
  void* first = mapping.addr();
  // MAP_FIXED_NOREPLACE fails on an address in use, so this succeeds only if
  // the old mapping is gone before the new one is made.
  ASSERT_TRUE(mapping.ResetMmap(first, PageSize(), PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                                -1, 0));
  EXPECT_EQ(mapping.addr(), first);
  EXPECT_EQ(mapping.len(), PageSize());
  static_cast<char*>(first)[0] = 1;
}

TEST(ScopedMmap, ReleaseKeepsTheMapping) {
  void* addr;
  {
    ScopedMmap mapping;
    ASSERT_TRUE(MapAnonymous(&mapping, PageSize()));
    addr = mapping.release();
    EXPECT_FALSE(mapping.is_valid());
    EXPECT_EQ(mapping.len(), 0u);
  }
  EXPECT_TRUE(IsMapped(addr));
  EXPECT_EQ(munmap(addr, PageSize()), 0);
}

TEST(ScopedMmap, MprotectChangesTheWholeMapping) {
  ScopedMmap mapping;
  ASSERT_TRUE(MapAnonymous(&mapping, PageSize() + 1));
  EXPECT_EQ(PermissionsOf(PageAt(mapping.addr(), 1)), "rw-p");
  EXPECT_TRUE(mapping.Mprotect(PROT_READ));
  EXPECT_EQ(PermissionsOf(mapping.addr()), "r--p");
  EXPECT_EQ(PermissionsOf(PageAt(mapping.addr(), 1)), "r--p");
}

TEST(ScopedMmap, FailuresAreLoggedOnlyWhenAllowed) {
  // A shared file mapping of a descriptor that is not open.
  for (bool can_log : {true, false}) {
    SCOPED_TRACE(can_log);
    ScopedMmap mapping(can_log);
    LogCapture capture;
    EXPECT_FALSE(mapping.ResetMmap(nullptr, PageSize(), PROT_READ, MAP_SHARED,
                                   -1, 0));
    EXPECT_FALSE(mapping.is_valid());
    ASSERT_TRUE(MapAnonymous(&mapping, PageSize()));
    EXPECT_FALSE(mapping.Mprotect(0x7fffffff));
    if (can_log) {
      EXPECT_THAT(capture.Messages(),
                  ElementsAre("mmap: Bad file descriptor (9)",
                              "mprotect: Invalid argument (22)"));
    } else {
      EXPECT_THAT(capture.Messages(), IsEmpty());
    }
  }
}

TEST(ScopedMmap, UnmapFailureIsReported) {
  // An address at the top of the address space cannot be unmapped.
  const uintptr_t bad = ~static_cast<uintptr_t>(0) & ~(PageSize() - 1);
  for (bool can_log : {true, false}) {
    ScopedMmap mapping(can_log);
    // Takes over no real mapping; the held range is never touched.
    EXPECT_TRUE(mapping.ResetAddrLen(reinterpret_cast<void*>(bad - PageSize()),
                                     PageSize()));
    LogCapture capture;
    EXPECT_FALSE(mapping.Reset());
    if (can_log) {
      EXPECT_THAT(capture.Messages(), ElementsAre("munmap: Invalid argument (22)"));
    } else {
      EXPECT_THAT(capture.Messages(), IsEmpty());
    }
  }
}

}  // namespace
}  // namespace wrenfold
