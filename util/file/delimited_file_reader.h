// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_FILE_DELIMITED_FILE_READER_H_
#define WRENFOLD_UTIL_FILE_DELIMITED_FILE_READER_H_

#include <stdint.h>

#include <array>
#include <string>

#include "util/file/file_reader.h"

namespace wrenfold {

// Splits the bytes of a reader into fields that end with a delimiter, such as
// lines. Reads through its own 4096-byte buffer, so a field may be longer than
// the buffer and the reader is called as few times as possible.
class DelimitedFileReader {
 public:
  enum class Result {
    kError = -1,
    kSuccess = 0,
    kEndOfFile = 1,
  };

  // |file_reader| is not owned and must outlive this object.
  explicit DelimitedFileReader(FileReaderInterface* file_reader);
  DelimitedFileReader(const DelimitedFileReader&) = delete;
  DelimitedFileReader& operator=(const DelimitedFileReader&) = delete;
  ~DelimitedFileReader();

  // Reads the next field, up to and including |delimiter|. The last piece of
  // the input may lack the delimiter. |field| is changed only on kSuccess.
  Result GetDelim(char delimiter, std::string* field);

  // GetDelim('\n', line).
  Result GetLine(std::string* line);

 private:
  std::array<char, 4096> buf_;
  FileReaderInterface* file_reader_;  // not owned
  uint16_t buf_pos_;                  // next unread byte in buf_
  uint16_t buf_len_;                  // bytes held in buf_
  bool eof_;  // the reader reached end of file after an unterminated field
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_FILE_DELIMITED_FILE_READER_H_
