// Copyright 2026 The Wrenfold Authors

#include "util/file/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/file/file_reader.h"
#include "util/file/string_file.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

using test::LogCapture;
using test::ScopedTempDir;
using testing::ElementsAre;
using testing::IsEmpty;

// Writes |contents| to |path| with stdio, independently of the code under test.
void WriteTestFile(const base::FilePath& path, const std::string& contents) {
  // "wb" creates or truncates the file. A failing ASSERT stops only this helper, not the calling
  // test.
  FILE* file = fopen(path.value().c_str(), "wb");
  ASSERT_TRUE(file) << path;
  ASSERT_EQ(fwrite(contents.data(), 1, contents.size(), file), contents.size());
  ASSERT_EQ(fclose(file), 0);
}

std::string ReadTestFile(const base::FilePath& path) {
  std::string contents;
  FILE* file = fopen(path.value().c_str(), "rb");
  // A missing file reads as "<missing>", so the tables can tell "no file" from an empty one.
  if (!file)
    return "<missing>";
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
    contents.append(buffer, n);
  fclose(file);
  return contents;
}

// Keeps the process's umask at a known value while a test creates files.
class ScopedUmask {
 public:
  // umask() returns the previous mask, and the destructor puts it back.
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

struct OpenModeCase {
  FileWriteMode mode;
  bool exists;             // whether the file exists before the open
  bool opens;              // whether the open succeeds
  const char* contents;    // the file's contents afterwards
};

TEST(FileIO, OpenModesHonourExistenceAndTruncation) {
  // The rows give each mode with and without an existing "old" file. "<missing>" means a failed
  // open created nothing; "" means the file was created or truncated.
  const OpenModeCase kCases[] = {
      {FileWriteMode::kReuseOrFail, true, true, "old"},
      {FileWriteMode::kReuseOrFail, false, false, "<missing>"},
      {FileWriteMode::kReuseOrCreate, true, true, "old"},
      {FileWriteMode::kReuseOrCreate, false, true, ""},
      {FileWriteMode::kTruncateOrCreate, true, true, ""},
      {FileWriteMode::kTruncateOrCreate, false, true, ""},
      {FileWriteMode::kCreateOrFail, true, false, "old"},
      {FileWriteMode::kCreateOrFail, false, true, ""},
  };
  using OpenFunction =
      FileHandle (*)(const base::FilePath&, FileWriteMode, FilePermissions);
  // Every case runs through both openers, and each opener's access mode is checked as well.
  const struct {
    OpenFunction open;
    int access;
  } kOpeners[] = {{OpenFileForWrite, O_WRONLY},
                  {OpenFileForReadAndWrite, O_RDWR}};

  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("file");
  for (const auto& opener : kOpeners) {
    for (const OpenModeCase& test_case : kCases) {
      SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(test_case.mode)
                                      << " exists " << test_case.exists
                                      << " access " << opener.access);
      // Resets the state between cases. A failed unlink, when the file is already gone, is
      // ignored.
      unlink(path.value().c_str());
      if (test_case.exists)
        WriteTestFile(path, "old");

      LogCapture capture;
      ScopedFileHandle file(
          opener.open(path, test_case.mode, FilePermissions::kOwnerOnly));
      // The plain opens must not log, even when they fail.
      EXPECT_THAT(capture.Messages(), IsEmpty());  // the plain open is silent
      EXPECT_EQ(file.is_valid(), test_case.opens);
      EXPECT_EQ(ReadTestFile(path), test_case.contents);
      if (file.is_valid()) {
        // O_ACCMODE separates the access bits from flags such as O_CREAT. F_GETFD shows the
        // FD_CLOEXEC that O_CLOEXEC set.
        EXPECT_EQ(fcntl(file.get(), F_GETFL) & O_ACCMODE, opener.access);
        EXPECT_EQ(fcntl(file.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      }
    }
  }
}

TEST(FileIO, OpenForReadIsReadOnlyAndCloseOnExec) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("file");
  WriteTestFile(path, "abc");
  ScopedFileHandle file(OpenFileForRead(path));
  ASSERT_TRUE(file.is_valid());
  EXPECT_EQ(fcntl(file.get(), F_GETFL) & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(fcntl(file.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(FileIO, LoggingOpenNamesThePathAndTheError) {
  ScopedTempDir temp_dir;
  const base::FilePath existing = temp_dir.path().Append("existing");
  const base::FilePath missing = temp_dir.path().Append("missing");
  WriteTestFile(existing, "x");

  LogCapture capture;
  EXPECT_EQ(LoggingOpenFileForWrite(
                existing, FileWriteMode::kCreateOrFail, FilePermissions::kOwnerOnly),
            kInvalidFileHandle);
  EXPECT_EQ(LoggingOpenFileForReadAndWrite(
                missing, FileWriteMode::kReuseOrFail, FilePermissions::kOwnerOnly),
            kInvalidFileHandle);
  EXPECT_EQ(LoggingOpenFileForRead(missing), kInvalidFileHandle);
  // Each logging open names the path, the error text and the errno number: 17 comes from O_EXCL on
  // an existing file, and 2 from a missing file.
  EXPECT_THAT(capture.Messages(),
              ElementsAre("open " + existing.value() + ": File exists (17)",
                          "open " + missing.value() +
                              ": No such file or directory (2)",
                          "open " + missing.value() +
                              ": No such file or directory (2)"));
}

TEST(FileIO, CreatedFileModeFollowsPermissions) {
  // With umask 022, neither 0600 nor 0644 loses any bits, so st_mode must equal the mode asked
  // for.
  ScopedUmask umask_022(022);
  ScopedTempDir temp_dir;
  const struct {
    FilePermissions permissions;
    mode_t mode;
  } kCases[] = {{FilePermissions::kOwnerOnly, 0600},
                {FilePermissions::kWorldReadable, 0644}};
  int index = 0;
  for (const auto& test_case : kCases) {
    const base::FilePath path =
        temp_dir.path().Append("file" + std::to_string(index++));
    ScopedFileHandle file(LoggingOpenFileForWrite(
        path, FileWriteMode::kCreateOrFail, test_case.permissions));
    ASSERT_TRUE(file.is_valid());
    struct stat st;
    ASSERT_EQ(fstat(file.get(), &st), 0);
    // 07777 keeps only the permission and special bits, dropping the file-type bits.
    EXPECT_EQ(st.st_mode & 07777, test_case.mode);
  }
}

// flock locks belong to the open file description, so two separate opens of one file conflict even
// inside a single process.
TEST(FileIO, LockThroughAnotherDescriptorWouldBlockSilently) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("lock");
  WriteTestFile(path, "");
  ScopedFileHandle first(OpenFileForRead(path));
  ScopedFileHandle second(OpenFileForRead(path));
  ASSERT_TRUE(first.is_valid());
  ASSERT_TRUE(second.is_valid());

  LogCapture capture;
  EXPECT_EQ(LoggingLockFile(first.get(), FileLocking::kExclusive,
                            FileLockingBlocking::kBlocking),
            FileLockingResult::kSuccess);
  // A held exclusive lock turns away both exclusive and shared non-blocking requests, each as
  // kWouldBlock.
  EXPECT_EQ(LoggingLockFile(second.get(), FileLocking::kExclusive,
                            FileLockingBlocking::kNonBlocking),
            FileLockingResult::kWouldBlock);
  EXPECT_EQ(LoggingLockFile(second.get(), FileLocking::kShared,
                            FileLockingBlocking::kNonBlocking),
            FileLockingResult::kWouldBlock);
  EXPECT_TRUE(LoggingUnlockFile(first.get()));

  // Shared locks coexist, and exclude an exclusive one.
  EXPECT_EQ(LoggingLockFile(first.get(), FileLocking::kShared,
                            FileLockingBlocking::kNonBlocking),
            FileLockingResult::kSuccess);
  EXPECT_EQ(LoggingLockFile(second.get(), FileLocking::kShared,
                            FileLockingBlocking::kNonBlocking),
            FileLockingResult::kSuccess);
  EXPECT_TRUE(LoggingUnlockFile(second.get()));
  // first still holds its shared lock, so an exclusive lock on second is refused until first
  // unlocks.
  EXPECT_EQ(LoggingLockFile(second.get(), FileLocking::kExclusive,
                            FileLockingBlocking::kNonBlocking),
            FileLockingResult::kWouldBlock);
  EXPECT_TRUE(LoggingUnlockFile(first.get()));
  EXPECT_EQ(LoggingLockFile(second.get(), FileLocking::kExclusive,
                            FileLockingBlocking::kNonBlocking),
            FileLockingResult::kSuccess);
  // Nothing above logs, not even the kWouldBlock results.
  EXPECT_THAT(capture.Messages(), IsEmpty());
}

TEST(FileIO, LockAndUnlockFailuresAreLogged) {
  LogCapture capture;
  // flock on -1 fails with EBADF. Unlike EWOULDBLOCK, this is logged and reported as kFailure.
  EXPECT_EQ(LoggingLockFile(kInvalidFileHandle, FileLocking::kShared,
                            FileLockingBlocking::kNonBlocking),
            FileLockingResult::kFailure);
  EXPECT_FALSE(LoggingUnlockFile(kInvalidFileHandle));
  EXPECT_THAT(capture.Messages(),
              ElementsAre("flock: Bad file descriptor (9)",
                          "flock: Bad file descriptor (9)"));
}

class FileIOReadTest : public testing::Test {
 protected:
  // Every test in this fixture starts from a fresh four-byte file.
  void SetUp() override {
    path_ = temp_dir_.path().Append("four");
    WriteTestFile(path_, "abcd");
  }

  // Each call opens a new descriptor positioned at offset 0.
  ScopedFileHandle OpenFour() { return ScopedFileHandle(OpenFileForRead(path_)); }

  ScopedTempDir temp_dir_;
  base::FilePath path_;
};

TEST_F(FileIOReadTest, ReadExactlyOfTheWholeFileSucceeds) {
  ScopedFileHandle file = OpenFour();
  char buffer[4];
  EXPECT_TRUE(LoggingReadFileExactly(file.get(), buffer, sizeof(buffer)));
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(FileIOReadTest, ShortReadExactlyFailsAndOnlyTheLoggingOneSaysSo) {
  char buffer[10];
  {
    ScopedFileHandle file = OpenFour();
    LogCapture capture;
    // Asking for 10 bytes of a 4-byte file fails through the plain call and the logging call
    // alike; only the logging one writes a line.
    EXPECT_FALSE(ReadFileExactly(file.get(), buffer, sizeof(buffer)));
    EXPECT_THAT(capture.Messages(), IsEmpty());
  }
  {
    ScopedFileHandle file = OpenFour();
    LogCapture capture;
    EXPECT_FALSE(LoggingReadFileExactly(file.get(), buffer, sizeof(buffer)));
    EXPECT_THAT(capture.Messages(),
                ElementsAre("ReadExactly: expected 10, observed 4"));
  }
}

TEST_F(FileIOReadTest, ReadFailuresLogTheSystemErrorOnce) {
  // A descriptor opened for writing only cannot be read.
  ScopedFileHandle file(OpenFileForWrite(
      path_, FileWriteMode::kReuseOrFail, FilePermissions::kOwnerOnly));
  ASSERT_TRUE(file.is_valid());
  char buffer[4];
  std::string contents = "unchanged";

  LogCapture capture;
  // The two plain reads stay silent. Each of the three logging reads writes exactly one line, and
  // ReadExactly adds none because the read failed rather than coming up short.
  EXPECT_FALSE(ReadFileExactly(file.get(), buffer, sizeof(buffer)));
  EXPECT_EQ(ReadFileUntil(file.get(), buffer, sizeof(buffer)), -1);
  EXPECT_FALSE(LoggingReadFileExactly(file.get(), buffer, sizeof(buffer)));
  EXPECT_EQ(LoggingReadFileUntil(file.get(), buffer, sizeof(buffer)), -1);
  EXPECT_FALSE(LoggingReadToEOF(file.get(), &contents));
  EXPECT_THAT(capture.Messages(),
              ElementsAre("read: Bad file descriptor (9)",
                          "read: Bad file descriptor (9)",
                          "read: Bad file descriptor (9)"));
  // LoggingReadToEOF swaps its result in only on success, so the string keeps its value.
  EXPECT_EQ(contents, "unchanged");
}

TEST(FileIO, ReadFileUntilCollectsPiecesUpToEndOfFile) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ScopedFileHandle read_end(fds[0]);
  ScopedFileHandle write_end(fds[1]);
  // The writer sends three pieces with pauses and then closes its end, which makes the reader's
  // next read return 0.
  std::thread writer([&write_end] {
    // Separate writes arrive as separate reads on the other end.
    for (const char* piece : {"abc", "de", "f"}) {
      ASSERT_TRUE(WriteFile(write_end.get(), piece, strlen(piece)));
      usleep(1000);
    }
    write_end.reset();
  });
  char buffer[10];
  FileOperationResult count = ReadFileUntil(read_end.get(), buffer, sizeof(buffer));
  writer.join();
  // ReadFileUntil gathers 3 + 2 + 1 = 6 bytes and stops at end of file, before its 10-byte limit.
  ASSERT_EQ(count, 6);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
}

TEST(FileIO, ReadToEOFAndReadEntireFileReturnEverything) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("big");
  std::string expected;
  // 10000 bytes take several of LoggingReadToEOF's 4096-byte reads.
  for (int i = 0; i < 10000; ++i)
    expected.push_back(static_cast<char>('a' + i % 26));
  WriteTestFile(path, expected);

  std::string contents = "old";
  EXPECT_TRUE(LoggingReadEntireFile(path, &contents));
  EXPECT_EQ(contents, expected);

  WriteTestFile(path, "");
  // An empty file gives true and replaces the previous contents with an empty string.
  EXPECT_TRUE(LoggingReadEntireFile(path, &contents));
  EXPECT_EQ(contents, "");

  const base::FilePath missing = temp_dir.path().Append("missing");
  contents = "unchanged";
  LogCapture capture;
  // The open's log line is the only one, and the contents stay as they were.
  EXPECT_FALSE(LoggingReadEntireFile(missing, &contents));
  EXPECT_THAT(capture.Messages(),
              ElementsAre("open " + missing.value() +
                          ": No such file or directory (2)"));
  EXPECT_EQ(contents, "unchanged");
}

TEST(FileIO, WriteFileWritesEverythingThroughAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ScopedFileHandle read_end(fds[0]);
  ScopedFileHandle write_end(fds[1]);
  // Larger than a pipe's buffer, so the write blocks and resumes.
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7);

  std::string received;
  // The reader has to run at the same time: once the pipe's buffer is full, the write blocks until
  // bytes are drained.
  std::thread reader([&read_end, &received] {
    ASSERT_TRUE(LoggingReadToEOF(read_end.get(), &received));
  });
  EXPECT_TRUE(LoggingWriteFile(write_end.get(), data.data(), data.size()));
  // Closing the write end lets the reader see end of file. The join must come before the
  // comparison.
  write_end.reset();
  reader.join();
  EXPECT_EQ(received, data);
}

TEST(FileIO, WriteFailuresAreLoggedOnlyByTheLoggingWrite) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("file");
  WriteTestFile(path, "");
  // The descriptor is read-only, so both writes fail with EBADF.
  ScopedFileHandle file(OpenFileForRead(path));
  LogCapture capture;
  EXPECT_FALSE(WriteFile(file.get(), "x", 1));
  EXPECT_FALSE(LoggingWriteFile(file.get(), "x", 1));
  // Only LoggingWriteFile writes a line.
  EXPECT_THAT(capture.Messages(), ElementsAre("write: Bad file descriptor (9)"));
}

TEST(FileIO, SeekTruncateAndClose) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("file");
  WriteTestFile(path, "abcdef");
  ScopedFileHandle file(OpenFileForReadAndWrite(
      path, FileWriteMode::kReuseOrFail, FilePermissions::kOwnerOnly));
  ASSERT_TRUE(file.is_valid());
  // For the 6-byte file "abcdef", 2 bytes back from the end is offset 4, so the next byte read is
  // 'e'.
  EXPECT_EQ(LoggingSeekFile(file.get(), -2, SEEK_END), 4);
  char c;
  ASSERT_TRUE(ReadFileExactly(file.get(), &c, 1));
  EXPECT_EQ(c, 'e');
  EXPECT_TRUE(LoggingTruncateFile(file.get()));
  // Truncating through the descriptor shows up when the file is read again by path.
  EXPECT_EQ(ReadTestFile(path), "");

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ScopedFileHandle read_end(fds[0]);
  LogCapture capture;
  // A pipe cannot be seeked (ESPIPE, 29), and ftruncate rejects it with EINVAL (22).
  EXPECT_EQ(LoggingSeekFile(read_end.get(), 0, SEEK_SET), -1);
  EXPECT_FALSE(LoggingTruncateFile(read_end.get()));
  // fds[1] has no owner, so it is closed by hand. The second close then fails with EBADF and logs.
  EXPECT_TRUE(LoggingCloseFile(fds[1]));
  EXPECT_FALSE(LoggingCloseFile(fds[1]));
  EXPECT_THAT(capture.Messages(),
              ElementsAre("lseek: Illegal seek (29)",
                          "ftruncate: Invalid argument (22)",
                          "close: Bad file descriptor (9)"));
}

// F_GETFD fails on a descriptor that is not open.
bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

TEST(ScopedFileHandle, OwnsClosesAndGivesUp) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    ScopedFileHandle handle(fds[0]);
    EXPECT_TRUE(handle.is_valid());
    EXPECT_EQ(handle.get(), fds[0]);
    // reset() closes fds[0] before taking fds[1].
    handle.reset(fds[1]);
    EXPECT_FALSE(IsOpen(fds[0]));
    EXPECT_EQ(handle.get(), fds[1]);

    ScopedFileHandle moved(std::move(handle));
    // The moved-from handle is invalid, so its destructor closes nothing.
    EXPECT_FALSE(handle.is_valid());
    EXPECT_EQ(moved.get(), fds[1]);

    // The result is kept because release() is [[nodiscard]].
    const int released = moved.release();
    EXPECT_EQ(released, fds[1]);
    EXPECT_FALSE(moved.is_valid());
  }
  // Released, so still open after the owner is gone.
  EXPECT_TRUE(IsOpen(fds[1]));
  {
    ScopedFileHandle handle(fds[1]);
  }
  EXPECT_FALSE(IsOpen(fds[1]));
}

TEST(ScopedFileHandleDeathTest, FailingCloseIsFatal) {
  // Inside the death test, fds[0] is closed behind the handle's back. The destructor's close then
  // fails with EBADF, and the PCHECK ends the process with the check text and the errno.
  EXPECT_DEATH(
      {
        int fds[2];
        if (pipe(fds) != 0)
          _exit(0);
        ScopedFileHandle handle(fds[0]);
        close(fds[0]);
      },
      "Check failed: IGNORE_EINTR\\(close\\(fd\\)\\) == 0\\. : Bad file "
      "descriptor \\(9\\)");
}

TEST(ScopedFileHandleDeathTest, ResetToTheHeldDescriptorIsFatal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ScopedFileHandle read_end(fds[0]);
  ScopedFileHandle write_end(fds[1]);
  // The check fires before anything is closed, and the statement runs in the death test's child,
  // so fds[0] stays open here.
  EXPECT_DEATH(read_end.reset(fds[0]), "Check failed: ");
  EXPECT_TRUE(IsOpen(fds[0]));
}

TEST(FileIODeathTest, CheckedCloseFileOfAClosedDescriptorIsFatal) {
  // close(-1) first logs EBADF, then the CHECK fails. The pattern requires both lines, in that
  // order.
  EXPECT_DEATH(CheckedCloseFile(kInvalidFileHandle),
               "close: Bad file descriptor \\(9\\)(.|\n)*Check failed: "
               "LoggingCloseFile\\(file\\)");
}

TEST(FileIO, CopyFileContentCopiesUntilEndOfFile) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("source");
  std::string expected;
  // The 9000 bytes cover every byte value, NUL included, and need at least three 4096-byte reads,
  // for example 4096, 4096 and 808.
  for (int i = 0; i < 9000; ++i)
    expected.push_back(static_cast<char>(i));
  WriteTestFile(path, expected);

  FileReader reader;
  ASSERT_TRUE(reader.Open(path));
  StringFile destination;
  EXPECT_TRUE(CopyFileContent(&reader, &destination));
  EXPECT_EQ(destination.string(), expected);
}

TEST(FileIO, CopyFileContentReportsAFailedRead) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("source");
  WriteTestFile(path, "abc");
  ScopedFileHandle write_only(OpenFileForWrite(
      path, FileWriteMode::kReuseOrFail, FilePermissions::kOwnerOnly));
  WeakFileHandleFileReader reader(write_only.get());
  StringFile destination;
  LogCapture capture;
  // The first read fails, so nothing is written. CopyFileContent logs nothing itself, so the one
  // line comes from the reader.
  EXPECT_FALSE(CopyFileContent(&reader, &destination));
  EXPECT_THAT(capture.Messages(), ElementsAre("read: Bad file descriptor (9)"));
  EXPECT_EQ(destination.string(), "");
}

}  // namespace
}  // namespace wrenfold
