// Copyright 2026 The Wrenfold Authors

#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/file/file_io.h"
#include "util/file/file_reader.h"
#include "util/file/file_seeker.h"
#include "util/file/file_writer.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

using test::LogCapture;
using test::ScopedTempDir;
using testing::ElementsAre;
using testing::IsEmpty;

// A read failure becomes a nonfatal test failure, so the caller's comparison still runs against
// the returned string.
std::string ReadTestFile(const base::FilePath& path) {
  std::string contents;
  EXPECT_TRUE(LoggingReadEntireFile(path, &contents));
  return contents;
}

TEST(FileReaderWriter, WriteThenReadBackWithSeeks) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("file");

  FileWriter writer;
  ASSERT_TRUE(writer.Open(
      path, FileWriteMode::kCreateOrFail, FilePermissions::kOwnerOnly));
  EXPECT_NE(writer.fd(), kInvalidFileHandle);
  EXPECT_TRUE(writer.Write("hello world", 11));
  EXPECT_EQ(writer.SeekGet(), 11);
  // Overwriting from offset 6 turns "hello world" into "hello there" and keeps the length at 11.
  EXPECT_TRUE(writer.SeekSet(6));
  EXPECT_TRUE(writer.Write("there", 5));
  writer.Close();
  EXPECT_EQ(writer.fd(), kInvalidFileHandle);

  FileReader reader;
  ASSERT_TRUE(reader.Open(path));
  char buffer[5];
  EXPECT_TRUE(reader.SeekSet(6));
  EXPECT_TRUE(reader.ReadExactly(buffer, sizeof(buffer)));
  EXPECT_EQ(std::string(buffer, 5), "there");
  // The exact read left the position at 11, the end of the file, so this read returns 0.
  EXPECT_EQ(reader.Read(buffer, sizeof(buffer)), 0);
  EXPECT_TRUE(reader.SeekSet(0));
  EXPECT_EQ(reader.Read(buffer, sizeof(buffer)), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  reader.Close();

  // A closed reader can be opened again.
  ASSERT_TRUE(reader.Open(path));
  // SEEK_END reports the size, still 11 because the second write overwrote bytes rather than
  // extending the file.
  EXPECT_EQ(reader.Seek(0, SEEK_END), 11);
}

TEST(FileReaderWriter, ReadExactlyReportsAShortFile) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("file");
  FileWriter writer;
  ASSERT_TRUE(writer.Open(
      path, FileWriteMode::kCreateOrFail, FilePermissions::kOwnerOnly));
  ASSERT_TRUE(writer.Write("abcd", 4));

  FileReader reader;
  ASSERT_TRUE(reader.Open(path));
  char buffer[10];
  LogCapture capture;
  // Only 4 of the 10 bytes exist, so ReadExactly fails and logs exactly one message, the
  // short-read report.
  EXPECT_FALSE(reader.ReadExactly(buffer, sizeof(buffer)));
  EXPECT_THAT(capture.Messages(),
              ElementsAre("ReadExactly: expected 10, observed 4"));
}

TEST(FileReaderWriter, FailuresAreLogged) {
  ScopedTempDir temp_dir;
  const base::FilePath missing = temp_dir.path().Append("missing");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ScopedFileHandle read_end(fds[0]);
  ScopedFileHandle write_end(fds[1]);

  // Each side of a pipe used the wrong way round.
  WeakFileHandleFileReader reader(write_end.get());
  // Reading from the write end and writing to the read end fail with the descriptor error, and any
  // seek on a pipe fails with the illegal-seek error.
  WeakFileHandleFileWriter writer(read_end.get());
  FileReader file_reader;
  char c;
  LogCapture capture;
  EXPECT_EQ(reader.Read(&c, 1), -1);
  EXPECT_FALSE(writer.Write("x", 1));
  EXPECT_EQ(writer.Seek(0, SEEK_SET), -1);
  // SeekSet() sees Seek() return -1 and adds no message of its own, so only a second lseek line
  // appears.
  EXPECT_FALSE(reader.SeekSet(0));
  EXPECT_FALSE(file_reader.Open(missing));
  EXPECT_THAT(capture.Messages(),
              ElementsAre("read: Bad file descriptor (9)",
                          "write: Bad file descriptor (9)",
                          "lseek: Illegal seek (29)",
                          "lseek: Illegal seek (29)",
                          "open " + missing.value() +
                              ": No such file or directory (2)"));
}

// Moves to a position other than the one asked for, as a device might.
class DriftingSeeker : public FileSeekerInterface {
 public:
  // Ignores whence and lands one past the requested offset.
  FileOffset Seek(FileOffset offset, int) override { return offset + 1; }
};

TEST(FileSeeker, SeekSetRejectsAnotherPosition) {
  DriftingSeeker seeker;
  LogCapture capture;
  EXPECT_FALSE(seeker.SeekSet(5));
  // SeekGet() calls Seek(0, SEEK_CUR), which this seeker turns into 1. SeekSet(5) observed 6 and
  // logged the mismatch.
  EXPECT_EQ(seeker.SeekGet(), 1);
  EXPECT_THAT(capture.Messages(),
              ElementsAre("SeekSet(): expected 5, observed 6"));
}

// 2000 entries of 3 bytes each, every byte telling its position.
class IoVecFixture {
 public:
  static constexpr size_t kEntries = 2000;
  static constexpr size_t kEntrySize = 3;

  // Entry i covers bytes 3i to 3i+2 of data_, and each iovec points into data_, so data_ must not
  // be resized after this constructor.
  IoVecFixture() : data_(kEntries * kEntrySize, '\0') {
    // The pattern repeats every 251 bytes, so neighbouring entries hold different bytes.
    for (size_t i = 0; i < data_.size(); ++i)
      data_[i] = static_cast<char>(i % 251);
    for (size_t i = 0; i < kEntries; ++i)
      iovecs_.push_back({&data_[i * kEntrySize], kEntrySize});
  }

  const std::string& data() const { return data_; }
  std::vector<WritableIoVec>* iovecs() { return &iovecs_; }

 private:
  std::string data_;
  std::vector<WritableIoVec> iovecs_;
};

TEST(FileWriterIoVec, WritesManyEntriesAndConsumesThem) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("file");
  FileWriter writer;
  ASSERT_TRUE(writer.Open(
      path, FileWriteMode::kCreateOrFail, FilePermissions::kOwnerOnly));

  // More entries than one writev() accepts: succeeding at all takes at least
  // two calls.
  IoVecFixture fixture;
  // The leading empty entry moves every real entry up one index. Index 1 holds original entry 0 at
  // data()[0]; once consumed, its base is data()[3], which is why the check below expects i *
  // kEntrySize.
  fixture.iovecs()->insert(fixture.iovecs()->begin(), {nullptr, 0});
  LogCapture capture;
  ASSERT_TRUE(writer.WriteIoVec(fixture.iovecs()));
  EXPECT_THAT(capture.Messages(), IsEmpty());
  writer.Close();
  EXPECT_EQ(ReadTestFile(path), fixture.data());
  for (size_t i = 1; i < fixture.iovecs()->size(); ++i) {
    const WritableIoVec& entry = (*fixture.iovecs())[i];
    EXPECT_EQ(entry.iov_len, 0u) << i;
    EXPECT_EQ(entry.iov_base, &fixture.data()[i * IoVecFixture::kEntrySize]) << i;
  }
}

// The writer only borrows fds[1], so the test closes it itself. That close is what lets the
// thread's LoggingReadToEOF() finish, so join() must come after it.
TEST(FileWriterIoVec, WritesThroughAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ScopedFileHandle read_end(fds[0]);
  WeakFileHandleFileWriter writer(fds[1]);
  IoVecFixture fixture;
  std::string received;
  // The pipe is drained while writev() runs, so the writer is never left waiting on a full pipe.
  std::thread reader([&read_end, &received] {
    ASSERT_TRUE(LoggingReadToEOF(read_end.get(), &received));
  });
  EXPECT_TRUE(writer.WriteIoVec(fixture.iovecs()));
  EXPECT_TRUE(LoggingCloseFile(fds[1]));
  reader.join();
  EXPECT_EQ(received, fixture.data());
}

// Ignores SIGXFSZ and limits the size of files this process may write, so
// that a write across the limit stops part-way.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t limit) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. A write that crosses the limit writes only the bytes below it.
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit_), 0);
    rlimit new_limit = old_limit_;
    new_limit.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &new_limit), 0);
  }
  // Restores the previous limit and handler, so later tests write without the cap.
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_limit_;
  sighandler_t old_handler_;
};

TEST(FileWriterIoVec, PartialWriteAdvancesThePartlyWrittenEntry) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("file");
  FileWriter writer;
  ASSERT_TRUE(writer.Open(
      path, FileWriteMode::kCreateOrFail, FilePermissions::kOwnerOnly));
  IoVecFixture fixture;

  // The first writev() takes 1024 whole entries; the second stops two bytes
  // into entry 1333; the third fails.
  constexpr size_t kLimit = 1333 * IoVecFixture::kEntrySize + 2;
  std::vector<std::string> messages;
  {
    // kLimit is 4001. The first writev() writes entries 0-1023, 3072 bytes. The second starts at
    // entry 1024 and stops at 4001 after 929 bytes: 309 whole entries plus 2 bytes of entry 1333.
    // The third starts at the limit and fails.
    ScopedFileSizeLimit limit(kLimit);
    LogCapture capture;
    EXPECT_FALSE(writer.WriteIoVec(fixture.iovecs()));
    // The messages are copied out while the capture is alive. The capture and the limit both end
    // at the closing brace, before Close() and the read-back.
    messages = capture.Messages();
  }
  EXPECT_THAT(messages, ElementsAre("writev: File too large (27)"));
  writer.Close();
  EXPECT_EQ(ReadTestFile(path), fixture.data().substr(0, kLimit));

  const std::vector<WritableIoVec>& iovecs = *fixture.iovecs();
  for (size_t i = 0; i < 1333; ++i)
    ASSERT_EQ(iovecs[i].iov_len, 0u) << i;
  // Entry 1333 lost its first 2 bytes, leaving 1 byte that starts at offset 4001.
  EXPECT_EQ(iovecs[1333].iov_len, 1u);
  EXPECT_EQ(iovecs[1333].iov_base, &fixture.data()[kLimit]);
  // Entries after 1333 were never reached, so they keep their original base and length.
  for (size_t i = 1334; i < iovecs.size(); ++i) {
    ASSERT_EQ(iovecs[i].iov_len, IoVecFixture::kEntrySize) << i;
    ASSERT_EQ(iovecs[i].iov_base, &fixture.data()[i * IoVecFixture::kEntrySize]);
  }
}

TEST(FileWriterIoVec, EmptyListAndFailuresAreLogged) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ScopedFileHandle read_end(fds[0]);
  ScopedFileHandle write_end(fds[1]);
  WeakFileHandleFileWriter writer(read_end.get());
  std::vector<WritableIoVec> empty;
  std::vector<WritableIoVec> one = {{"x", 1}};
  LogCapture capture;
  // The empty list fails before any system call. The single entry goes to the read end and fails
  // with the descriptor error.
  EXPECT_FALSE(writer.WriteIoVec(&empty));
  EXPECT_FALSE(writer.WriteIoVec(&one));
  EXPECT_THAT(capture.Messages(),
              ElementsAre("WriteIoVec(): no iovecs",
                          "writev: Bad file descriptor (9)"));
  // The consume step runs only after a positive writev() result, so a failed call leaves the entry
  // untouched.
  EXPECT_EQ(one[0].iov_len, 1u);
}

// Each EXPECT_DEATH runs its statement in a child process, so the writer and reader here keep the
// state they had before it.
TEST(FileReaderWriterDeathTest, OpenTwiceAndCloseUnopenedAreFatal) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("file");
  FileWriter writer;
  ASSERT_TRUE(writer.Open(
      path, FileWriteMode::kCreateOrFail, FilePermissions::kOwnerOnly));
  // The CHECK fires before the path or mode is used, so kReuseOrFail never reaches the file
  // system.
  EXPECT_DEATH(writer.Open(path, FileWriteMode::kReuseOrFail,
                           FilePermissions::kOwnerOnly),
               "Check failed: !file_.is_valid\\(\\)");
  writer.Close();
  EXPECT_DEATH(writer.Close(), "Check failed: file_.is_valid\\(\\)");

  FileReader reader;
  // A freshly constructed reader holds no file, so Close() already dies.
  EXPECT_DEATH(reader.Close(), "Check failed: file_.is_valid\\(\\)");
  ASSERT_TRUE(reader.Open(path));
  EXPECT_DEATH(reader.Open(path), "Check failed: !file_.is_valid\\(\\)");
}

}  // namespace
}  // namespace wrenfold
