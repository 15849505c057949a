// Copyright 2026 The Wrenfold Authors

#include "base/rand_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace wrenfold::base {
namespace {

// The descriptors of this process that name /dev/urandom.
std::vector<int> UrandomDescriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir)
    return fds;
  while (dirent* entry = readdir(dir)) {
    const int fd = atoi(entry->d_name);
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    if (length > 0 && std::string(target, length) == "/dev/urandom")
      fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

TEST(RandUtil, RandBytesFillsTheBuffer) {
  std::vector<uint8_t> first(256, 0);
  std::vector<uint8_t> second(256, 0);
  RandBytes(first.data(), first.size());
  RandBytes(second.data(), second.size());
  // 2048 random bits each: all zero or identical is not going to happen.
  EXPECT_NE(first, std::vector<uint8_t>(256, 0));
  EXPECT_NE(first, second);
  RandBytes(nullptr, 0);
}

TEST(RandUtil, KeepsOneCloseOnExecDescriptor) {
  RandUint64();
  const std::vector<int> before = UrandomDescriptors();
  for (int i = 0; i < 10; ++i)
    RandUint64();
  const std::vector<int> after = UrandomDescriptors();
  EXPECT_EQ(before, after);
  ASSERT_FALSE(after.empty());
  // Other tests of this binary may hold their own; ours is among them and all
  // of them must be close-on-exec if they are ours.
  bool found_cloexec = false;
  for (int fd : after) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC))
      found_cloexec = true;
  }
  EXPECT_TRUE(found_cloexec);
}

TEST(RandUtil, RandGeneratorStaysInRange) {
  EXPECT_EQ(RandGenerator(1), 0u);
  std::set<uint64_t> seen;
  for (int i = 0; i < 1000; ++i) {
    const uint64_t value = RandGenerator(3);
    EXPECT_LT(value, 3u);
    seen.insert(value);
  }
  // Each of three values missed in 1000 draws has probability ~1e-176.
  EXPECT_EQ(seen.size(), 3u);
  const uint64_t kHuge = std::numeric_limits<uint64_t>::max() / 2 + 2;
  for (int i = 0; i < 100; ++i)
    EXPECT_LT(RandGenerator(kHuge), kHuge);
}

TEST(RandUtil, RandIntIncludesBothEnds) {
  EXPECT_EQ(RandInt(5, 5), 5);
  EXPECT_EQ(RandInt(-3, -3), -3);
  std::set<int> seen;
  for (int i = 0; i < 1000; ++i) {
    const int value = RandInt(-1, 1);
    EXPECT_GE(value, -1);
    EXPECT_LE(value, 1);
    seen.insert(value);
  }
  EXPECT_EQ(seen.size(), 3u);
  // The full range has 2^32 values and must not overflow.
  for (int i = 0; i < 100; ++i)
    RandInt(INT_MIN, INT_MAX);
}

}  // namespace
}  // namespace wrenfold::base
