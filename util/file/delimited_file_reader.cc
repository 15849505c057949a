// Copyright 2026 The Wrenfold Authors

#include "util/file/delimited_file_reader.h"

#include <string.h>

#include <limits>

#include "base/logging.h"

namespace wrenfold {

DelimitedFileReader::DelimitedFileReader(FileReaderInterface* file_reader)
    : buf_(), file_reader_(file_reader), buf_pos_(0), buf_len_(0), eof_(false) {
  // The assert keeps every offset into the 4096-byte buffer within uint16_t, so the later casts of
  // the read count and of buf_pos_ + taken to uint16_t never truncate.
  static_assert(sizeof(buf_) <= std::numeric_limits<decltype(buf_len_)>::max(),
                "the buffer's length must fit its counters");
}

DelimitedFileReader::~DelimitedFileReader() = default;

DelimitedFileReader::Result DelimitedFileReader::GetDelim(char delimiter,
                                                          std::string* field) {
  if (eof_) {
    // The previous call returned an unterminated last field.
    eof_ = false;
    return Result::kEndOfFile;
  }

  // Bytes collect in a local string and are swapped into |field| only when a field is complete, so
  // |field| keeps its old value on kError and kEndOfFile.
  std::string local_field;
  while (true) {
    if (buf_pos_ == buf_len_) {
      FileOperationResult rv = file_reader_->Read(buf_.data(), buf_.size());
      if (rv < 0)
        return Result::kError;
      if (rv == 0) {
        // Nothing gathered means the input was empty or ended right after a delimiter, so end of
        // file is reported now. Otherwise the unterminated piece is returned, and eof_ holds back
        // kEndOfFile until the next call.
        if (local_field.empty())
          return Result::kEndOfFile;
        eof_ = true;
        field->swap(local_field);
        return Result::kSuccess;
      }
      // A reader never returns more than it was asked for.
      CHECK_LE(static_cast<size_t>(rv), buf_.size());
      buf_len_ = static_cast<uint16_t>(rv);
      buf_pos_ = 0;
    }

    const char* const start = buf_.data() + buf_pos_;
    const size_t available = buf_len_ - buf_pos_;
    const char* found =
        static_cast<const char*>(memchr(start, delimiter, available));
    // No delimiter is left in the buffer, so all of it is kept and the buffer is marked used up,
    // which makes the next pass refill it. This is how a field longer than 4096 bytes spans
    // several reads.
    if (!found) {
      local_field.append(start, available);
      buf_pos_ = buf_len_;
      continue;
    }

    // Take the field up to and including the delimiter.
    const size_t taken = static_cast<size_t>(found - start) + 1;
    local_field.append(start, taken);
    // For example, if the buffer holds "a\nb" from position 0, the delimiter is found at offset 1,
    // so taken is 2, the field is "a\n" and buf_pos_ becomes 2. The next call then starts at "b".
    buf_pos_ = static_cast<uint16_t>(buf_pos_ + taken);
    field->swap(local_field);
    return Result::kSuccess;
  }
}

DelimitedFileReader::Result DelimitedFileReader::GetLine(std::string* line) {
  return GetDelim('\n', line);
}

}  // namespace wrenfold
