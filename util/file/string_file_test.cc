// Copyright 2026 The Wrenfold Authors

#include "util/file/string_file.h"

#include <stdio.h>

#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using test::LogCapture;
using testing::ElementsAre;
using testing::IsEmpty;

// The largest position a StringFile accepts.
constexpr FileOffset kMaxOffset = std::numeric_limits<FileOffset>::max();

TEST(StringFile, WriteBeyondTheEndZeroFillsTheGap) {
  StringFile file;
  // Seeking past the end of an empty file succeeds without growing it.
  EXPECT_EQ(file.Seek(10, SEEK_SET), 10);
  EXPECT_TRUE(file.Write("ab", 2));
  EXPECT_EQ(file.string(), std::string(10, '\0') + "ab");
  EXPECT_EQ(file.SeekGet(), 12);
}

TEST(StringFile, WriteOverwritesAndExtends) {
  StringFile file;
  file.SetString("abcdef");
  EXPECT_EQ(file.SeekGet(), 0);
  EXPECT_TRUE(file.SeekSet(2));
  // Overwriting inside the string keeps its length of 6.
  EXPECT_TRUE(file.Write("XY", 2));
  EXPECT_EQ(file.string(), "abXYef");
  // Position 5 is the last byte, so writing 3 bytes replaces 'f' and extends the string to 8.
  EXPECT_EQ(file.Seek(-1, SEEK_END), 5);
  EXPECT_TRUE(file.Write("123", 3));
  EXPECT_EQ(file.string(), "abXYe123");
  // A zero-length write with null data succeeds and leaves the position at 8.
  EXPECT_TRUE(file.Write(nullptr, 0));
  EXPECT_EQ(file.SeekGet(), 8);

  file.Reset();
  EXPECT_EQ(file.string(), "");
  EXPECT_EQ(file.SeekGet(), 0);
}

TEST(StringFile, ReadStopsAtTheEnd) {
  StringFile file;
  file.SetString("abcde");
  char buffer[3];
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // A short read returns the 2 bytes that are left.
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 2);
  EXPECT_EQ(std::string(buffer, 2), "de");
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);
  // Beyond the end reads nothing as well.
  EXPECT_EQ(file.Seek(100, SEEK_SET), 100);
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);
  // Seeking and reading beyond the end leave the contents unchanged.
  EXPECT_EQ(file.string(), "abcde");
}

TEST(StringFile, SeekRelativeToEachBase) {
  StringFile file;
  file.SetString("0123456789");
  EXPECT_EQ(file.Seek(4, SEEK_SET), 4);
  EXPECT_EQ(file.Seek(3, SEEK_CUR), 7);
  EXPECT_EQ(file.Seek(-5, SEEK_CUR), 2);
  EXPECT_EQ(file.Seek(0, SEEK_END), 10);
  EXPECT_EQ(file.Seek(-10, SEEK_END), 0);
  // Any position up to kMaxOffset is allowed, whatever the length.
  EXPECT_EQ(file.Seek(kMaxOffset, SEEK_SET), kMaxOffset);
}

// Every case begins at position |start| in "abcde". The first three land on -1 (for example 5 - 6
// with SEEK_END), and the last overflows at kMaxOffset + 1. Each must log exactly one line and
// keep |start|.
TEST(StringFile, InvalidSeeksFailAndKeepThePosition) {
  const struct {
    FileOffset start;
    FileOffset offset;
    int whence;
    const char* message;
  } kCases[] = {
      {3, -1, SEEK_SET, "Seek(): new_offset -1 invalid for size_t"},
      {3, -4, SEEK_CUR, "Seek(): new_offset -1 invalid for size_t"},
      {3, -6, SEEK_END, "Seek(): new_offset -1 invalid for size_t"},
      {3, 0, 99, "Seek(): invalid whence 99"},
      {kMaxOffset, 1, SEEK_CUR, "Seek(): new_offset invalid"},
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.message);
    StringFile file;
    file.SetString("abcde");
    ASSERT_EQ(file.Seek(test_case.start, SEEK_SET), test_case.start);
    // The capture is created after the setup seek, so only the failing seek's line is captured.
    LogCapture capture;
    EXPECT_EQ(file.Seek(test_case.offset, test_case.whence), -1);
    EXPECT_THAT(capture.Messages(), ElementsAre(test_case.message));
    EXPECT_EQ(file.SeekGet(), test_case.start);
  }
}

TEST(StringFile, WritePastTheLargestPositionFails) {
  StringFile file;
  // At kMaxOffset, any write of one byte or more would pass the largest position.
  ASSERT_EQ(file.Seek(kMaxOffset, SEEK_SET), kMaxOffset);
  std::vector<WritableIoVec> iovecs = {{"a", 1}};
  LogCapture capture;
  EXPECT_FALSE(file.Write("a", 1));
  EXPECT_FALSE(file.WriteIoVec(&iovecs));
  EXPECT_THAT(capture.Messages(),
              ElementsAre("Write(): file too large",
                          "WriteIoVec(): file too large"));
  // Both paths fail before resizing, so the string stays empty and the position is kept.
  EXPECT_EQ(file.string(), "");
  EXPECT_EQ(file.SeekGet(), kMaxOffset);
}

TEST(StringFile, WriteIoVecWritesInOrderAndKeepsTheList) {
  StringFile file;
  file.SetString("xxxxxxxx");
  ASSERT_TRUE(file.SeekSet(2));
  // From position 2, "ab" fills bytes 2 and 3, the empty entry writes nothing, and "cde" fills 4
  // to 6, leaving "xxabcdex" and position 7.
  std::vector<WritableIoVec> iovecs = {{"ab", 2}, {"", 0}, {"cde", 3}};
  const std::vector<WritableIoVec> original = iovecs;
  LogCapture capture;
  EXPECT_TRUE(file.WriteIoVec(&iovecs));
  std::vector<WritableIoVec> empty;
  // The empty list fails and logs, and it leaves the contents and position as the first call left
  // them.
  EXPECT_FALSE(file.WriteIoVec(&empty));
  EXPECT_THAT(capture.Messages(), ElementsAre("WriteIoVec(): no iovecs"));
  EXPECT_EQ(file.string(), "xxabcdex");
  EXPECT_EQ(file.SeekGet(), 7);
  // Each entry's pointer and length are compared, since the interface takes the list by non-const
  // pointer.
  for (size_t i = 0; i < iovecs.size(); ++i) {
    EXPECT_EQ(iovecs[i].iov_base, original[i].iov_base);
    EXPECT_EQ(iovecs[i].iov_len, original[i].iov_len);
  }
}

TEST(StringFile, ReadExactlyThroughTheReaderInterface) {
  StringFile file;
  file.SetString("abcd");
  FileReaderInterface* reader = &file;
  char buffer[10];
  LogCapture capture;
  EXPECT_TRUE(reader->ReadExactly(buffer, 2));
  // Only 2 of the 10 bytes remain after the first read, so ReadExactly() fails and logs both
  // counts.
  EXPECT_FALSE(reader->ReadExactly(buffer, 10));
  EXPECT_THAT(capture.Messages(),
              ElementsAre("ReadExactly: expected 10, observed 2"));
}

}  // namespace
}  // namespace wrenfold
