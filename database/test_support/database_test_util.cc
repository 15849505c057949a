// Copyright 2026 The Wrenfold Authors

#include "database/test_support/database_test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/posix/eintr_wrapper.h"
#include "database/database_records.h"
#include "gtest/gtest.h"
#include "util/file/file_io.h"
#include "util/file/file_reader.h"

namespace wrenfold {
namespace test {

std::string ReadFileBytes(const base::FilePath& path) {
  std::string contents;
  // A failed read is recorded, and whatever was read, possibly nothing, is still returned.
  EXPECT_TRUE(LoggingReadEntireFile(path, &contents)) << "read " << path;
  return contents;
}

void WriteFileBytes(const base::FilePath& path, const std::string& content) {
  // O_TRUNC lets shorter content replace a longer file; 0600 applies only when the file is
  // created.
  const int fd =
      open(path.value().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_GE(fd, 0) << "open " << path;
  ASSERT_EQ(write(fd, content.data(), content.size()),
            static_cast<ssize_t>(content.size()));
  close(fd);
}

void SetModificationTime(const base::FilePath& path, time_t mtime) {
  // Access and modification times both get |mtime|; with AT_SYMLINK_NOFOLLOW a link's own times
  // change.
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.value().c_str(), times,
                      AT_SYMLINK_NOFOLLOW),
            0)
      << "utimensat " << path;
}

bool PathExists(const base::FilePath& path) {
  struct stat st;
  // lstat is used, so a dangling symbolic link still counts as present.
  return lstat(path.value().c_str(), &st) == 0;
}

std::vector<std::string> ListDirectory(const base::FilePath& directory) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload yields no entries for a missing or unreadable directory instead of
  // throwing.
  for (const auto& entry :
       std::filesystem::directory_iterator(directory.value(), error)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted because directory order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

UUID AddReportOfSize(CrashReportDatabase* database,
                     uint64_t size,
                     time_t creation_time) {
  std::unique_ptr<CrashReportDatabase::NewReport> report;
  EXPECT_EQ(database->PrepareNewCrashReport(&report),
            CrashReportDatabase::kNoError);
  UUID uuid;
  // A failed preparation gives back a default UUID.
  if (!report)
    return uuid;
  // Sets the report to exactly |size| bytes, filled with zeros when it grows.
  EXPECT_EQ(ftruncate(report->Writer()->fd(), static_cast<off_t>(size)), 0);
  EXPECT_EQ(database->FinishedWritingCrashReport(std::move(report), &uuid),
            CrashReportDatabase::kNoError);

  const base::FilePath metadata = database->DatabasePath()
                                      .Append("pending")
                                      .Append(uuid.ToString() + ".meta");
  const int fd = open(metadata.value().c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << "open " << metadata;
  const decltype(ReportMetadata::creation_time) value = creation_time;
  // Overwrites only creation_time at its offset in ReportMetadata, leaving the rest as the
  // database wrote it.
  EXPECT_EQ(pwrite(fd, &value, sizeof(value),
                   offsetof(ReportMetadata, creation_time)),
            static_cast<ssize_t>(sizeof(value)));
  close(fd);
  return uuid;
}

std::vector<UUID> PendingReportUUIDs(CrashReportDatabase* database) {
  std::vector<CrashReportDatabase::Report> reports;
  EXPECT_EQ(database->GetPendingReports(&reports),
            CrashReportDatabase::kNoError);
  std::vector<UUID> uuids;
  for (const CrashReportDatabase::Report& report : reports)
    uuids.push_back(report.uuid);
  std::sort(uuids.begin(), uuids.end());
  return uuids;
}

namespace {

// The parent's ends of the pipes of every live helper. A helper forked later
// must not keep them open, or an earlier helper would never see its finish
// pipe close.
std::vector<int>& ParentPipeEnds() {
  // One list for the whole process, shared by every HelperProcess.
  static std::vector<int> ends;
  return ends;
}

void ForgetPipeEnd(int fd) {
  auto& ends = ParentPipeEnds();
  ends.erase(std::remove(ends.begin(), ends.end(), fd), ends.end());
}

}  // namespace

HelperProcess::HelperProcess(Body body) {
  int ready[2];
  int finish[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(finish, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2";
    return;
  }
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork";
    return;
  }
  if (pid_ == 0) {
    close(ready[0]);
    close(finish[1]);
    for (int fd : ParentPipeEnds())
      close(fd);
    // The child's ready() sends one byte, then blocks until the parent closes its finish end.
    const int status = body([&ready, &finish]() {
      const char byte = 1;
      if (write(ready[1], &byte, 1) != 1)
        _exit(125);
      char ignored;
      // Returns at end of file, when the parent closes its end.
      while (read(finish[0], &ignored, 1) > 0) {
      }
    });
    // Not exit(): that would run the test runner's own exit handlers.
    _exit(status);
  }
  // Once the parent drops the child's ends, the child's exit closes the ready pipe, so Ready()
  // sees end of file instead of hanging.
  close(ready[1]);
  close(finish[0]);
  ready_fd_ = ready[0];
  finish_fd_ = finish[1];
  ParentPipeEnds().push_back(ready_fd_);
  ParentPipeEnds().push_back(finish_fd_);
}

HelperProcess::~HelperProcess() {
  // A child still blocked in ready() is released by Finish closing the finish pipe, then reaped.
  if (pid_ > 0)
    Finish();
  if (ready_fd_ >= 0) {
    ForgetPipeEnd(ready_fd_);
    close(ready_fd_);
  }
}

bool HelperProcess::Ready() {
  char byte;
  // Blocks until the child signals or exits; end of file or a read error gives false.
  return ready_fd_ >= 0 && read(ready_fd_, &byte, 1) == 1;
}

int HelperProcess::Finish() {
  if (finish_fd_ >= 0) {
    ForgetPipeEnd(finish_fd_);
    close(finish_fd_);
    finish_fd_ = -1;
  }
  if (pid_ <= 0)
    return -1;
  int status;
  const pid_t result = HANDLE_EINTR(waitpid(pid_, &status, 0));
  // Cleared even when the wait fails, so a later Finish or the destructor does not wait again.
  pid_ = -1;
  // A child ended by a signal gives -1, as a failed wait does.
  if (result < 0 || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

void HelperProcess::Kill() {
  if (pid_ <= 0)
    return;
  // SIGKILL cannot be caught, so the wait that follows reaps the child.
  kill(pid_, SIGKILL);
  int status;
  HANDLE_EINTR(waitpid(pid_, &status, 0));
  pid_ = -1;
}

}  // namespace test
}  // namespace wrenfold
