// Copyright 2026 The Wrenfold Authors

#include "util/file/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

using test::LogCapture;
using testing::ElementsAre;
using testing::IsEmpty;

// O_EXCL makes creation fail if |path| exists; a failed ASSERT returns from this helper only, so
// the calling test goes on.
void MakeFile(const base::FilePath& path, size_t size) {
  int fd = open(path.value().c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  ASSERT_GE(fd, 0) << path;
  const std::string contents(size, 'x');
  ASSERT_EQ(write(fd, contents.data(), size), static_cast<ssize_t>(size));
  close(fd);
}

// |target| is stored as given, and a relative one resolves against the link's own directory.
void MakeLink(const char* target, const base::FilePath& link) {
  ASSERT_EQ(symlink(target, link.value().c_str()), 0) << link;
}

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so a
// directory made with 0700 compares equal to 0700u.
mode_t ModeOf(const base::FilePath& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.value().c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A directory holding a file, a subdirectory and links to each.
class FilesystemTest : public testing::Test {
 protected:
  // The links use relative targets, so they resolve inside the temporary directory; |missing_| is
  // named but never created.
  void SetUp() override {
    file_ = dir().Append("file");
    subdir_ = dir().Append("subdir");
    file_link_ = dir().Append("file_link");
    dir_link_ = dir().Append("dir_link");
    missing_ = dir().Append("missing");
    MakeFile(file_, 5);
    ASSERT_EQ(mkdir(subdir_.value().c_str(), 0700), 0);
    MakeLink("file", file_link_);
    MakeLink("subdir", dir_link_);
  }

  const base::FilePath& dir() const { return temp_dir_.path(); }

  test::ScopedTempDir temp_dir_;
  base::FilePath file_;
  base::FilePath subdir_;
  base::FilePath file_link_;
  base::FilePath dir_link_;
  base::FilePath missing_;
};

// Each row gives the expected answers of the four queries for one fixture path; a link to a
// directory counts as one only when links are followed, and GetFileSize() gives 0 to both links.
TEST_F(FilesystemTest, TypeQueries) {
  const struct {
    const base::FilePath& path;
    bool regular;
    bool directory;
    bool directory_following_links;
    uint64_t size;
  } kCases[] = {
      {file_, true, false, false, 5},
      {subdir_, false, true, true, 0},
      {file_link_, false, false, false, 0},
      {dir_link_, false, false, true, 0},
      {missing_, false, false, false, 0},
  };
  // Lines logged while |capture| exists are checked after the loop.
  LogCapture capture;
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.path.value());
    EXPECT_EQ(IsRegularFile(test_case.path), test_case.regular);
    EXPECT_EQ(IsDirectory(test_case.path, false), test_case.directory);
    EXPECT_EQ(IsDirectory(test_case.path, true),
              test_case.directory_following_links);
    EXPECT_EQ(GetFileSize(test_case.path), test_case.size);
  }
  // A missing file is an answer, not an error.
  EXPECT_THAT(capture.Messages(), IsEmpty());
}

TEST_F(FilesystemTest, QueryFailuresOtherThanMissingAreLogged) {
  // A path through a regular file fails with ENOTDIR.
  const base::FilePath through_file = file_.Append("x");
  LogCapture capture;
  // IsRegularFile() labels its lstat() failure "stat", so the first expected line reads "stat".
  EXPECT_FALSE(IsRegularFile(through_file));
  EXPECT_FALSE(IsDirectory(through_file, true));
  EXPECT_FALSE(IsDirectory(through_file, false));
  timespec mtime;
  // FileModificationTime() logs even ENOENT, which produces the fourth expected line.
  EXPECT_FALSE(FileModificationTime(missing_, &mtime));
  // Each logged line is the path, a colon, the system message, then errno in parentheses.
  const std::string not_dir = through_file.value() + ": Not a directory (20)";
  EXPECT_THAT(capture.Messages(),
              ElementsAre("stat " + not_dir, "stat " + not_dir,
                          "lstat " + not_dir,
                          "lstat " + missing_.value() +
                              ": No such file or directory (2)"));
}

TEST_F(FilesystemTest, GetDirectorySizeSumsRegularFilesRecursively) {
  MakeFile(subdir_.Append("a"), 100);
  const base::FilePath nested = subdir_.Append("nested");
  ASSERT_EQ(mkdir(nested.value().c_str(), 0700), 0);
  MakeFile(nested.Append("b"), 1000);
  MakeFile(nested.Append("empty"), 0);
  // Links are neither followed nor counted: this one would double the total.
  MakeLink("..", nested.Append("up"));

  // 5 from |file_|, 100 from a and 1000 from b; the empty file and the links add 0.
  EXPECT_EQ(GetDirectorySize(dir()), 5u + 100u + 1000u);
  EXPECT_EQ(GetDirectorySize(subdir_), 1100u);
  // Without following links, the link to a directory is not a directory, so it sums to 0.
  EXPECT_EQ(GetDirectorySize(dir_link_), 0u);
  EXPECT_EQ(GetDirectorySize(file_), 0u);
  EXPECT_EQ(GetDirectorySize(missing_), 0u);
}

TEST_F(FilesystemTest, CreateDirectory) {
  // A fixed umask of 022 leaves both 0700 and 0755 as given, so the checked modes do not depend on
  // the environment; the old mask is restored before the checks.
  const mode_t old_mask = umask(022);
  const base::FilePath owner_only = dir().Append("owner_only");
  const base::FilePath world_readable = dir().Append("world_readable");
  LogCapture capture;
  EXPECT_TRUE(LoggingCreateDirectory(owner_only, FilePermissions::kOwnerOnly, false));
  EXPECT_TRUE(
      LoggingCreateDirectory(world_readable, FilePermissions::kWorldReadable, false));
  umask(old_mask);
  EXPECT_EQ(ModeOf(owner_only), 0700u);
  EXPECT_EQ(ModeOf(world_readable), 0755u);

  // Reuse of a directory, or of a link to one, is silent.
  EXPECT_TRUE(LoggingCreateDirectory(subdir_, FilePermissions::kOwnerOnly, true));
  // This succeeds because the reuse check follows the link to |subdir_|.
  EXPECT_TRUE(LoggingCreateDirectory(dir_link_, FilePermissions::kOwnerOnly, true));
  EXPECT_THAT(capture.Messages(), IsEmpty());
}

TEST_F(FilesystemTest, CreateDirectoryFailures) {
  LogCapture capture;
  // Without |may_reuse|, an existing directory is an EEXIST error.
  EXPECT_FALSE(LoggingCreateDirectory(subdir_, FilePermissions::kOwnerOnly, false));
  // With reuse, an existing regular file fails with a line that carries no system message.
  EXPECT_FALSE(LoggingCreateDirectory(file_, FilePermissions::kOwnerOnly, true));
  // The parent is missing, so errno is ENOENT and reuse does not apply.
  EXPECT_FALSE(
      LoggingCreateDirectory(missing_.Append("x"), FilePermissions::kOwnerOnly, true));
  EXPECT_THAT(capture.Messages(),
              ElementsAre("mkdir " + subdir_.value() + ": File exists (17)",
                          file_.value() + " not a directory",
                          "mkdir " + missing_.value() +
                              "/x: No such file or directory (2)"));
}

TEST_F(FilesystemTest, MoveAndRemove) {
  const base::FilePath moved = dir().Append("moved");
  EXPECT_TRUE(MoveFileOrDirectory(file_, moved));
  // After the move, |file_| is simply missing and |file_link_| dangles.
  EXPECT_FALSE(IsRegularFile(file_));
  EXPECT_EQ(GetFileSize(moved), 5u);
  EXPECT_TRUE(MoveFileOrDirectory(subdir_, dir().Append("moved_dir")));
  EXPECT_TRUE(IsDirectory(dir().Append("moved_dir"), false));

  // A file inside makes the later rmdir() fail with ENOTEMPTY.
  MakeFile(dir().Append("moved_dir").Append("inside"), 1);
  LogCapture capture;
  EXPECT_FALSE(MoveFileOrDirectory(missing_, moved));
  EXPECT_FALSE(LoggingRemoveFile(missing_));
  EXPECT_FALSE(LoggingRemoveDirectory(dir().Append("moved_dir")));
  // unlink() refuses a directory with EISDIR.
  EXPECT_FALSE(LoggingRemoveFile(dir().Append("moved_dir")));
  const std::string enoent = ": No such file or directory (2)";
  EXPECT_THAT(
      capture.Messages(),
      ElementsAre("rename " + missing_.value() + ", " + moved.value() + enoent,
                  "unlink " + missing_.value() + enoent,
                  "rmdir " + dir().value() + "/moved_dir: Directory not empty (39)",
                  "unlink " + dir().value() + "/moved_dir: Is a directory (21)"));

  EXPECT_TRUE(LoggingRemoveFile(dir().Append("moved_dir").Append("inside")));
  EXPECT_TRUE(LoggingRemoveDirectory(dir().Append("moved_dir")));
  EXPECT_FALSE(IsDirectory(dir().Append("moved_dir"), true));
  // Removing a link removes the link, not its target.
  EXPECT_TRUE(LoggingRemoveFile(file_link_));
  // The link had dangled since the move, yet unlink() removed it, and |moved| is untouched.
  EXPECT_TRUE(IsRegularFile(moved));
}

// utimensat() takes the access time then the modification time; AT_SYMLINK_NOFOLLOW sets the
// link's own times, so the link and its target end with different mtimes.
TEST_F(FilesystemTest, FileModificationTimeIsTheLinkItself) {
  const timespec file_times[2] = {{1000, 0}, {1234567890, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, file_.value().c_str(), file_times, 0), 0);
  const timespec link_times[2] = {{1000, 0}, {1500000000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, file_link_.value().c_str(), link_times,
                      AT_SYMLINK_NOFOLLOW),
            0);
  timespec mtime;
  ASSERT_TRUE(FileModificationTime(file_, &mtime));
  // Distinct nanoseconds show that st_mtim is copied whole.
  EXPECT_EQ(mtime.tv_sec, 1234567890);
  EXPECT_EQ(mtime.tv_nsec, 123456789);
  ASSERT_TRUE(FileModificationTime(file_link_, &mtime));
  EXPECT_EQ(mtime.tv_sec, 1500000000);
  EXPECT_EQ(mtime.tv_nsec, 5);
}

}  // namespace
}  // namespace wrenfold
