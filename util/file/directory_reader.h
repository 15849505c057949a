// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_FILE_DIRECTORY_READER_H_
#define WRENFOLD_UTIL_FILE_DIRECTORY_READER_H_

#include <dirent.h>

#include <memory>

#include "base/files/file_path.h"
#include "util/file/file_io.h"

namespace wrenfold {

// Lists the entries of one directory, in the system's order, without "." and
// "..".
class DirectoryReader {
 public:
  enum class Result {
    kError = -1,
    kSuccess = 0,
    kNoMoreFiles = 1,
  };

  DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;
  ~DirectoryReader();

  // Opens |path|, closing any directory opened before.
  bool Open(const base::FilePath& path);

  // Sets |filename| to the next entry's name (not a full path). On kError,
  // the line names the value |filename| held when this was called.
  Result NextFile(base::FilePath* filename);

  // The descriptor of the open directory stream, or -1 after logging.
  FileHandle DirectoryFD();

 private:
  // Closes a directory stream, logging a failure.
  struct CloseDir {
    void operator()(DIR* dir) const;
  };

  std::unique_ptr<DIR, CloseDir> dir_;  // the open stream, or null
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_FILE_DIRECTORY_READER_H_
