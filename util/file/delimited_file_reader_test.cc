// Copyright 2026 The Wrenfold Authors

#include "util/file/delimited_file_reader.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "util/file/file_io.h"
#include "util/file/file_reader.h"
#include "util/file/file_writer.h"
#include "util/file/string_file.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

using Result = DelimitedFileReader::Result;

// Every field GetDelim() returns until end of file, checking that end of file
// is then reported exactly once before the reader starts over.
std::vector<std::string> AllFields(FileReaderInterface* file, char delimiter) {
  DelimitedFileReader reader(file);
  std::vector<std::string> fields;
  std::string field;
  Result result;
  while ((result = reader.GetDelim(delimiter, &field)) == Result::kSuccess) {
    fields.push_back(field);
    // The cap turns a reader that never reports end of file into a test failure instead of a hang.
    if (fields.size() > 100000) {
      ADD_FAILURE() << "no end of file";
      break;
    }
  }
  EXPECT_EQ(result, Result::kEndOfFile);
  const std::string before = field;
  // A further call reads the used-up input again and gets 0 with nothing gathered. It must also
  // give kEndOfFile and leave |field| as the last field returned.
  EXPECT_EQ(reader.GetDelim(delimiter, &field), Result::kEndOfFile);
  EXPECT_EQ(field, before);  // untouched when nothing is returned
  return fields;
}

TEST(DelimitedFileReader, SplitsAtTheDelimiter) {
  // At 5001 bytes this line is longer than the reader's 4096-byte buffer, so its field is gathered
  // over more than one read.
  const std::string long_line = std::string(5000, 'x') + "\n";
  // This line is exactly 4096 bytes. If the first read fills the buffer, the '\n' is its last
  // byte: buf_pos_ reaches buf_len_, and "q\n" comes from the next refill.
  const std::string boundary_line = std::string(4095, 'y') + "\n";
  // Empty input yields no fields at all. The NUL-delimited case builds its strings with explicit
  // lengths because a plain literal would end at the first NUL.
  const struct {
    std::string input;
    char delimiter;
    std::vector<std::string> fields;
  } kCases[] = {
      {"", '\n', {}},
      {"a\nb", '\n', {"a\n", "b"}},
      {"a\n", '\n', {"a\n"}},
      {"\n\n", '\n', {"\n", "\n"}},
      {"one\ntwo\nthree\n", '\n', {"one\n", "two\n", "three\n"}},
      {long_line + "z", '\n', {long_line, "z"}},
      {boundary_line + "q\n", '\n', {boundary_line, "q\n"}},
      {std::string("a\0bc\0", 5), '\0', {std::string("a\0", 2), std::string("bc\0", 3)}},
      {"k=v;x", ';', {"k=v;", "x"}},
  };
  for (const auto& test_case : kCases) {
    // Only the first 20 bytes of the input go into the trace, which keeps failure messages for the
    // long cases short.
    SCOPED_TRACE(test_case.input.substr(0, 20));
    StringFile file;
    file.SetString(test_case.input);
    EXPECT_EQ(AllFields(&file, test_case.delimiter), test_case.fields);
  }
}

TEST(DelimitedFileReader, GetLineOverARealFileWithLongLines) {
  test::ScopedTempDir temp_dir;
  const base::FilePath path = temp_dir.path().Append("lines");
  std::vector<std::string> lines;
  std::string contents;
  // Lengths near and above 4096 make lines that fill or exceed the reader's buffer. Each line uses
  // its own letter ('a' first, then 'b' and so on), so a piece moved between lines shows up in the
  // comparison.
  for (size_t length : {1u, 4095u, 4096u, 4097u, 10000u, 3u}) {
    lines.push_back(std::string(length, static_cast<char>('a' + lines.size())) + "\n");
    contents += lines.back();
  }
  FileWriter writer;
  ASSERT_TRUE(writer.Open(path, FileWriteMode::kCreateOrFail,
                          FilePermissions::kOwnerOnly));
  ASSERT_TRUE(writer.Write(contents.data(), contents.size()));
  writer.Close();

  FileReader file;
  ASSERT_TRUE(file.Open(path));
  DelimitedFileReader reader(&file);
  std::string line;
  for (const std::string& expected : lines) {
    ASSERT_EQ(reader.GetLine(&line), Result::kSuccess);
    EXPECT_EQ(line, expected);
  }
  // The last line ends with '\n', so the next read returns 0 with nothing gathered, which gives
  // kEndOfFile directly.
  EXPECT_EQ(reader.GetLine(&line), Result::kEndOfFile);
}

TEST(DelimitedFileReader, ReadFailureIsAnErrorAndKeepsTheField) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ScopedFileHandle read_end(fds[0]);
  ScopedFileHandle write_end(fds[1]);
  // The write end cannot be read.
  WeakFileHandleFileReader file(write_end.get());
  DelimitedFileReader reader(&file);
  std::string line = "unchanged";
  test::LogCapture capture;
  // The read fails with a bad descriptor. GetDelim logs nothing itself, so the one expected line
  // must come from the file reader.
  EXPECT_EQ(reader.GetLine(&line), Result::kError);
  EXPECT_THAT(capture.Messages(),
              testing::ElementsAre("read: Bad file descriptor (9)"));
  // The line is left alone because GetDelim swaps into its output only on kSuccess.
  EXPECT_EQ(line, "unchanged");
}

}  // namespace
}  // namespace wrenfold
