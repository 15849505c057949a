// Copyright 2026 The Wrenfold Authors

#include "util/file/directory_reader.h"

#include <errno.h>
#include <string.h>

#include "base/logging.h"

namespace wrenfold {

void DirectoryReader::CloseDir::operator()(DIR* dir) const {
  // A failure can only be logged here, because the deleter runs from reset() and from destruction,
  // and neither can return a result.
  if (closedir(dir) != 0)
    PLOG(ERROR) << "closedir";
}

DirectoryReader::DirectoryReader() : dir_() {}

DirectoryReader::~DirectoryReader() = default;

bool DirectoryReader::Open(const base::FilePath& path) {
  // reset() closes any stream opened before. On failure dir_ is left null, so NextFile() and
  // DirectoryFD() fail their CHECK until a later Open() succeeds.
  dir_.reset(opendir(path.value().c_str()));
  if (!dir_) {
    PLOG(ERROR) << "opendir " << path;
    return false;
  }
  return true;
}

DirectoryReader::Result DirectoryReader::NextFile(base::FilePath* filename) {
  CHECK(dir_) << "no open directory";
  while (true) {
    // readdir() tells end of stream from failure only through errno.
    errno = 0;
    dirent* entry = readdir(dir_.get());
    if (!entry) {
      if (errno != 0) {
        PLOG(ERROR) << "readdir " << *filename;
        return Result::kError;
      }
      return Result::kNoMoreFiles;
    }
    // "." and ".." are skipped by looping on to the next entry rather than by returning.
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    *filename = base::FilePath(entry->d_name);
    return Result::kSuccess;
  }
}

FileHandle DirectoryReader::DirectoryFD() {
  CHECK(dir_) << "no open directory";
  FileHandle fd = dirfd(dir_.get());
  PLOG_IF(ERROR, fd < 0) << "dirfd";
  return fd;
}

}  // namespace wrenfold
