// Copyright 2026 The Wrenfold Authors

#include "util/file/directory_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

using Result = DirectoryReader::Result;

TEST(DirectoryReader, ListsEntriesWithoutDotAndDotDot) {
  test::ScopedTempDir temp_dir;
  const base::FilePath& dir = temp_dir.path();
  // ".hidden" checks that names starting with a dot are listed; only "." and ".." are dropped.
  for (const char* name : {"file", ".hidden"}) {
    int fd = open(dir.Append(name).value().c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  ASSERT_EQ(mkdir(dir.Append("subdir").value().c_str(), 0700), 0);
  // The symlink is listed under its own name, and the subdirectory is listed like any other entry
  // without being descended into.
  ASSERT_EQ(symlink("file", dir.Append("link").value().c_str()), 0);

  DirectoryReader reader;
  ASSERT_TRUE(reader.Open(dir));
  EXPECT_GE(reader.DirectoryFD(), 0);
  // readdir order is the system's, so names are compared as a collection. A multiset also catches
  // a name that is returned twice.
  std::multiset<std::string> names;
  base::FilePath filename;
  Result result;
  while ((result = reader.NextFile(&filename)) == Result::kSuccess)
    names.insert(filename.value());
  EXPECT_EQ(result, Result::kNoMoreFiles);
  EXPECT_EQ(names, (std::multiset<std::string>{".hidden", "file", "link", "subdir"}));
  // Once the listing is done, a further call still gives kNoMoreFiles rather than an error.
  EXPECT_EQ(reader.NextFile(&filename), Result::kNoMoreFiles);
}

TEST(DirectoryReader, EmptyDirectoryHasNoFiles) {
  test::ScopedTempDir temp_dir;
  DirectoryReader reader;
  ASSERT_TRUE(reader.Open(temp_dir.path()));
  base::FilePath filename;
  // An empty directory holds only "." and "..", and both are skipped, so the first call ends the
  // listing.
  EXPECT_EQ(reader.NextFile(&filename), Result::kNoMoreFiles);
}

TEST(DirectoryReader, OpenFailureNamesThePath) {
  test::ScopedTempDir temp_dir;
  const base::FilePath missing = temp_dir.path().Append("missing");
  const base::FilePath file = temp_dir.path().Append("file");
  int fd = open(file.value().c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  close(fd);

  DirectoryReader reader;
  test::LogCapture capture;
  EXPECT_FALSE(reader.Open(missing));
  // A regular file fails opendir with ENOTDIR. Each failure logs one line giving the path, the
  // error text and the errno number.
  EXPECT_FALSE(reader.Open(file));
  EXPECT_THAT(capture.Messages(),
              testing::ElementsAre(
                  "opendir " + missing.value() + ": No such file or directory (2)",
                  "opendir " + file.value() + ": Not a directory (20)"));
}

}  // namespace
}  // namespace wrenfold
