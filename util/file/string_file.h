// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_FILE_STRING_FILE_H_
#define WRENFOLD_UTIL_FILE_STRING_FILE_H_

#include <stddef.h>

#include <string>
#include <vector>

#include "util/file/file_io.h"
#include "util/file/file_reader.h"
#include "util/file/file_writer.h"

namespace wrenfold {

// A reader and writer over a string in memory, with the semantics of a file:
// the position may be moved beyond the end, and a write there first fills the
// gap with zero bytes. Positions are kept within the range of FileOffset.
class StringFile : public FileReaderInterface, public FileWriterInterface {
 public:
  StringFile();
  StringFile(const StringFile&) = delete;
  StringFile& operator=(const StringFile&) = delete;
  ~StringFile() override;

  const std::string& string() const { return string_; }

  // Replaces the contents and moves the position to 0.
  void SetString(const std::string& string);

  // Empties the contents and moves the position to 0.
  void Reset();

  FileOperationResult Read(void* data, size_t size) override;
  bool Write(const void* data, size_t size) override;

  // Writes each entry in order; the list is not modified.
  bool WriteIoVec(std::vector<WritableIoVec>* iovecs) override;

  FileOffset Seek(FileOffset offset, int whence) override;

 private:
  std::string string_;  // the contents
  size_t offset_;       // the position; never above the largest FileOffset
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_FILE_STRING_FILE_H_
