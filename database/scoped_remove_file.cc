// Copyright 2026 The Wrenfold Authors

#include "database/scoped_remove_file.h"

#include <utility>

#include "util/file/filesystem.h"

namespace wrenfold {

// Takes other's path through release(), so other is left empty and its destruction removes
// nothing.
ScopedRemoveFile::ScopedRemoveFile(ScopedRemoveFile&& other) noexcept
    : path_(other.release()) {}

ScopedRemoveFile& ScopedRemoveFile::operator=(
    ScopedRemoveFile&& other) noexcept {
  if (this != &other)
    reset(other.release());
  return *this;
}

ScopedRemoveFile::~ScopedRemoveFile() {
  reset();
}

void ScopedRemoveFile::reset(const base::FilePath& path) {
  // Nothing is removed when nothing is held or when |path| names the held file, so reset(get())
  // keeps the file it still owns.
  if (!path_.empty() && path_ != path)
    LoggingRemoveFile(path_);
  path_ = path;
}

base::FilePath ScopedRemoveFile::release() {
  base::FilePath path;
  std::swap(path, path_);
  return path;
}

}  // namespace wrenfold
