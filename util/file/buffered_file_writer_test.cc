// Copyright 2026 The Wrenfold Authors

#include "util/file/buffered_file_writer.h"

#include <fcntl.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/file/file_io.h"
#include "util/file/file_writer.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

using test::LogCapture;
using test::ScopedTempDir;

// Bytes that differ from position to position, so a misplaced piece shows.
std::string Pattern(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

// Writes as the minidump writer does: many small records and pieces, one
// larger than the buffer, positions asked for along the way, then a header
// written again at the start. The file must hold exactly what an unbuffered
// writer would have written.
TEST(BufferedFileWriter, WritesWhatAnUnbufferedWriterWould) {
  ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("file");
  FileWriter file;
  ASSERT_TRUE(file.Open(
      path, FileWriteMode::kCreateOrFail, FilePermissions::kOwnerOnly));

  std::string expected;
  {
    BufferedFileWriter writer(&file);
    const std::string header = Pattern(32, 'h');
    ASSERT_TRUE(writer.Write(header.data(), header.size()));
    expected += header;
    for (int i = 0; i < 2000; ++i) {
      const std::string record = Pattern(1 + i % 61, static_cast<char>(i));
      if (i % 3 == 0) {
        std::vector<WritableIoVec> pieces = {
            {record.data(), 4}, {record.data() + 4, 0},
            {record.data() + 4, record.size() > 4 ? record.size() - 4 : 0}};
        if (record.size() < 4)
          pieces = {{record.data(), record.size()}};
        ASSERT_TRUE(writer.WriteIoVec(&pieces));
      } else {
        ASSERT_TRUE(writer.Write(record.data(), record.size()));
      }
      expected += record;
      if (i == 1000) {
        const std::string large =
            Pattern(BufferedFileWriter::kBufferSize * 2 + 5, 'L');
        ASSERT_TRUE(writer.Write(large.data(), large.size()));
        expected += large;
      }
      if (i % 500 == 0) {
        ASSERT_EQ(writer.Seek(0, SEEK_CUR),
                  static_cast<FileOffset>(expected.size()));
      }
    }
    const FileOffset end = writer.Seek(0, SEEK_CUR);
    ASSERT_EQ(end, static_cast<FileOffset>(expected.size()));
    const std::string new_header = Pattern(32, 'H');
    ASSERT_EQ(writer.Seek(0, SEEK_SET), 0);
    ASSERT_TRUE(writer.Write(new_header.data(), new_header.size()));
    expected.replace(0, new_header.size(), new_header);
    ASSERT_EQ(writer.Seek(end, SEEK_SET), end);
    ASSERT_TRUE(writer.Flush());
  }
  ASSERT_TRUE(file.LoggingClose());

  std::string contents;
  ASSERT_TRUE(LoggingReadEntireFile(path, &contents));
  ASSERT_EQ(contents.size(), expected.size());
  EXPECT_TRUE(contents == expected);
}

// A write error of held bytes is reported by the call that passes them on:
// the Flush() or Seek() that the writer's user checks.
TEST(BufferedFileWriter, HeldBytesThatCannotBeWrittenFailFlushAndSeek) {
  FileWriter full;
  ASSERT_TRUE(full.Open(base::FilePath("/dev/full"),
                        FileWriteMode::kReuseOrCreate,
                        FilePermissions::kOwnerOnly));
  BufferedFileWriter writer(&full);
  LogCapture log;
  EXPECT_TRUE(writer.Write("abc", 3));
  EXPECT_FALSE(writer.Flush());
  EXPECT_TRUE(writer.Flush());  // nothing held any more

  EXPECT_TRUE(writer.Write("abc", 3));
  EXPECT_EQ(writer.Seek(0, SEEK_CUR), -1);

  std::vector<WritableIoVec> none;
  EXPECT_FALSE(writer.WriteIoVec(&none));
  const std::vector<std::string> messages = log.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2], "WriteIoVec(): no iovecs");
}

}  // namespace
}  // namespace wrenfold
