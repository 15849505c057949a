// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_DATABASE_SCOPED_REMOVE_FILE_H_
#define WRENFOLD_DATABASE_SCOPED_REMOVE_FILE_H_

#include "base/files/file_path.h"

namespace wrenfold {

// Owns a file by its path: destroying or resetting the owner removes the file
// (logged on failure) unless release() handed the path back first. An empty
// path holds nothing. Half-written reports and lock files are held this way,
// so no error path can leave them behind.
class ScopedRemoveFile {
 public:
  ScopedRemoveFile() = default;
  explicit ScopedRemoveFile(const base::FilePath& path) : path_(path) {}
  ScopedRemoveFile(ScopedRemoveFile&& other) noexcept;
  ScopedRemoveFile& operator=(ScopedRemoveFile&& other) noexcept;
  ScopedRemoveFile(const ScopedRemoveFile&) = delete;
  ScopedRemoveFile& operator=(const ScopedRemoveFile&) = delete;
  ~ScopedRemoveFile();

  // Removes the file held so far, then holds |path|.
  void reset(const base::FilePath& path = base::FilePath());

  // Gives up the path without removing the file.
  base::FilePath release();

  const base::FilePath& get() const { return path_; }
  bool is_valid() const { return !path_.empty(); }

 private:
  base::FilePath path_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_DATABASE_SCOPED_REMOVE_FILE_H_
