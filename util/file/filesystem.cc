// Copyright 2026 The Wrenfold Authors

#include "util/file/filesystem.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "util/file/directory_reader.h"

namespace wrenfold {

// rename() replaces an existing |dest| of a compatible kind and does not cross file systems; any
// failure is logged with both paths and returns false.
bool MoveFileOrDirectory(const base::FilePath& source,
                         const base::FilePath& dest) {
  if (rename(source.value().c_str(), dest.value().c_str()) != 0) {
    PLOG(ERROR) << "rename " << source << ", " << dest;
    return false;
  }
  return true;
}

bool LoggingRemoveFile(const base::FilePath& path) {
  // On a symbolic link, unlink() removes the link, not its target; on a directory it fails and
  // logs.
  if (unlink(path.value().c_str()) != 0) {
    PLOG(ERROR) << "unlink " << path;
    return false;
  }
  return true;
}

bool LoggingRemoveDirectory(const base::FilePath& path) {
  // rmdir() fails, logged, unless the directory is empty.
  if (rmdir(path.value().c_str()) != 0) {
    PLOG(ERROR) << "rmdir " << path;
    return false;
  }
  return true;
}

bool LoggingCreateDirectory(const base::FilePath& path,
                            FilePermissions permissions,
                            bool may_reuse) {
  // Any value but kWorldReadable gives 0700; the process umask may still clear bits of either
  // mode.
  const mode_t mode =
      permissions == FilePermissions::kWorldReadable ? 0755 : 0700;
  if (mkdir(path.value().c_str(), mode) == 0)
    return true;
  // errno is read right after mkdir() and before IsDirectory() can change it. IsDirectory()
  // follows links, so a link to a directory is reused, while a dangling link or a file logs "not a
  // directory".
  if (may_reuse && errno == EEXIST) {
    if (IsDirectory(path, true))
      return true;
    LOG(ERROR) << path << " not a directory";
    return false;
  }
  PLOG(ERROR) << "mkdir " << path;
  return false;
}

bool IsRegularFile(const base::FilePath& path) {
  struct stat st;
  if (lstat(path.value().c_str(), &st) != 0) {
    // Only ENOENT is silent; other errors such as ENOTDIR are logged.
    PLOG_IF(ERROR, errno != ENOENT) << "stat " << path;
    return false;
  }
  return S_ISREG(st.st_mode);
}

bool IsDirectory(const base::FilePath& path, bool allow_symlinks) {
  struct stat st;
  const int rv = allow_symlinks ? stat(path.value().c_str(), &st)
                                : lstat(path.value().c_str(), &st);
  if (rv != 0) {
    PLOG_IF(ERROR, errno != ENOENT)
        << (allow_symlinks ? "stat " : "lstat ") << path;
    return false;
  }
  return S_ISDIR(st.st_mode);
}

bool FileModificationTime(const base::FilePath& path, timespec* mtime) {
  struct stat st;
  // lstat() reports the link itself; unlike the type queries, a missing path is logged here, and
  // |mtime| is left unchanged on any failure.
  if (lstat(path.value().c_str(), &st) != 0) {
    PLOG(ERROR) << "lstat " << path;
    return false;
  }
  *mtime = st.st_mtim;
  return true;
}

uint64_t GetFileSize(const base::FilePath& path) {
  // This lstat()-based check turns a link, a directory or a missing path into 0 without a log
  // line; an empty file also gives 0.
  if (!IsRegularFile(path))
    return 0;
  struct stat st;
  if (stat(path.value().c_str(), &st) != 0) {
    PLOG(ERROR) << "stat " << path;
    return 0;
  }
  return static_cast<uint64_t>(st.st_size);
}

uint64_t GetDirectorySize(const base::FilePath& path) {
  if (!IsDirectory(path, false))
    return 0;
  DirectoryReader reader;
  if (!reader.Open(path))
    return 0;
  uint64_t size = 0;
  base::FilePath filename;
  // Any result but kSuccess ends the walk, and the sum so far is returned.
  while (reader.NextFile(&filename) == DirectoryReader::Result::kSuccess) {
    const base::FilePath child = path.Append(filename);
    // Passing false keeps links out of the recursion; a link then reaches GetFileSize(), which
    // gives it 0. Example: a 5-byte file beside a subdirectory holding 100- and 1000-byte files
    // totals 1105.
    if (IsDirectory(child, false))
      size += GetDirectorySize(child);
    else
      size += GetFileSize(child);
  }
  return size;
}

}  // namespace wrenfold
