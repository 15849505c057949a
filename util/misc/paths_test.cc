// Copyright 2026 The Wrenfold Authors

#include "util/misc/paths.h"

#include <sys/stat.h>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// Compares inode and device with /proc/self/exe, so a path that spells the same file another way
// still passes; the base name ties it to this test binary.
TEST(Paths, ExecutableIsThisTestBinary) {
  base::FilePath path;
  ASSERT_TRUE(Paths::Executable(&path));
  EXPECT_TRUE(path.IsAbsolute()) << path;
  EXPECT_EQ(path.BaseName().value(), "wrenfold_util_test");
  struct stat self_stat;
  struct stat path_stat;
  ASSERT_EQ(stat("/proc/self/exe", &self_stat), 0);
  ASSERT_EQ(stat(path.value().c_str(), &path_stat), 0) << path;
  EXPECT_EQ(path_stat.st_ino, self_stat.st_ino);
  EXPECT_EQ(path_stat.st_dev, self_stat.st_dev);
}

}  // namespace
}  // namespace wrenfold
