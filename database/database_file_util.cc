// Copyright 2026 The Wrenfold Authors

#include "database/database_file_util.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "util/file/filesystem.h"

namespace wrenfold {
namespace internal {

// Uses lstat() so that a symbolic link is reported as kOther rather than as its target's type.
// ENOENT and ENOTDIR become kMissing without a log line, so callers can treat an absent path as a
// normal case.
PathType GetPathType(const base::FilePath& path) {
  struct stat st;
  if (lstat(path.value().c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return PathType::kMissing;
    PLOG(ERROR) << "lstat " << path;
    return PathType::kError;
  }
  if (S_ISREG(st.st_mode))
    return PathType::kRegularFile;
  if (S_ISDIR(st.st_mode))
    return PathType::kDirectory;
  return PathType::kOther;
}

// The type check runs fstat() on the opened descriptor, so the object checked is the one already
// opened and cannot be swapped between check and use. |result| is set on every return path; a null
// |result| is redirected to a local.
ScopedFileHandle OpenFileNoFollow(const base::FilePath& path,
                                  bool write,
                                  FileWriteMode mode,
                                  FilePermissions permissions,
                                  bool log,
                                  OpenNoFollowResult* result,
                                  off_t* size) {
  OpenNoFollowResult unused;
  if (!result)
    result = &unused;

  // O_NONBLOCK keeps a FIFO planted at |path| from blocking the open.
  int flags = (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK |
              O_NOCTTY | O_CLOEXEC;
  switch (mode) {
    case FileWriteMode::kReuseOrFail:
      break;
    case FileWriteMode::kReuseOrCreate:
      flags |= O_CREAT;
      break;
    case FileWriteMode::kTruncateOrCreate:
      // Truncation waits until the file is known to be a regular one.
      flags |= O_CREAT;
      break;
    case FileWriteMode::kCreateOrFail:
      flags |= O_CREAT | O_EXCL;
      break;
  }
  // Applies only when O_CREAT actually creates the file, further narrowed by the umask. An
  // existing file keeps its mode.
  const mode_t create_mode =
      permissions == FilePermissions::kWorldReadable ? 0644 : 0600;

  ScopedFileHandle fd(
      HANDLE_EINTR(open(path.value().c_str(), flags, create_mode)));
  if (!fd.is_valid()) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *result = OpenNoFollowResult::kMissing;
    } else if (errno == ELOOP) {
      // O_NOFOLLOW met a symbolic link.
      *result = OpenNoFollowResult::kNotRegularFile;
    } else {
      *result = OpenNoFollowResult::kError;
    }
    PLOG_IF(ERROR, log) << "open " << path;
    return ScopedFileHandle();
  }

  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    *result = OpenNoFollowResult::kError;
    PLOG_IF(ERROR, log) << "fstat " << path;
    return ScopedFileHandle();
  }
  // Catches objects that open() accepted but are not regular files, for example a FIFO opened
  // without blocking. Returning early destroys |fd|, which closes it.
  if (!S_ISREG(st.st_mode)) {
    *result = OpenNoFollowResult::kNotRegularFile;
    LOG_IF(ERROR, log) << "open " << path << " not a regular file";
    return ScopedFileHandle();
  }

  // O_NONBLOCK stays set: it has no effect on a regular file's reads,
  // writes or flock() (whose blocking is chosen per call).

  if (mode == FileWriteMode::kTruncateOrCreate && write &&
      HANDLE_EINTR(ftruncate(fd.get(), 0)) != 0) {
    *result = OpenNoFollowResult::kError;
    PLOG_IF(ERROR, log) << "ftruncate " << path;
    return ScopedFileHandle();
  }

  // |st| was taken before ftruncate(), so a truncated file reports 0 rather than its old size.
  if (size)
    *size = mode == FileWriteMode::kTruncateOrCreate && write ? 0 : st.st_size;
  *result = OpenNoFollowResult::kSuccess;
  return fd;
}

// Owner and write bits are checked on what stat() or lstat() finally reports, whether the
// directory existed already or was just created.
bool EnsurePrivateDirectory(const base::FilePath& path,
                            bool may_create,
                            bool follow_symlink) {
  struct stat st;
  // A link that someone else owns could be pointed elsewhere at any time.
  if (follow_symlink && lstat(path.value().c_str(), &st) == 0 &&
      S_ISLNK(st.st_mode) && st.st_uid != geteuid() && st.st_uid != 0) {
    LOG(ERROR) << path << " is a symbolic link owned by user " << st.st_uid;
    return false;
  }
  // With |follow_symlink| false, lstat() reports a link as a link. The S_ISDIR check below then
  // refuses it.
  auto do_stat = [&]() {
    return follow_symlink ? stat(path.value().c_str(), &st)
                          : lstat(path.value().c_str(), &st);
  };

  if (do_stat() != 0) {
    if (errno != ENOENT || !may_create) {
      PLOG(ERROR) << (follow_symlink ? "stat " : "lstat ") << path;
      return false;
    }
    // EEXIST means another process created the path first. Its result is re-checked like any
    // existing path rather than trusted.
    if (mkdir(path.value().c_str(), 0700) != 0 && errno != EEXIST) {
      PLOG(ERROR) << "mkdir " << path;
      return false;
    }
    // Created now, or by someone else in between: check what is there.
    if (do_stat() != 0) {
      PLOG(ERROR) << (follow_symlink ? "stat " : "lstat ") << path;
      return false;
    }
  }

  if (!S_ISDIR(st.st_mode)) {
    LOG(ERROR) << path << " not a directory";
    return false;
  }
  if (st.st_uid != geteuid()) {
    LOG(ERROR) << path << " is owned by user " << st.st_uid
               << ", not by the effective user " << geteuid();
    return false;
  }
  // Group or other read and search bits are allowed. Mode 0755 passes, while 0775 fails because
  // S_IWGRP is set.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    LOG(ERROR) << path << " is writable by group or others (mode 0"
               << std::oct << (st.st_mode & 07777) << std::dec << ")";
    return false;
  }
  return true;
}

// A symbolic link or FIFO is kOther and is unlinked itself, never its target. kError returns false
// without a second log line, because GetPathType() has already logged.
bool RemoveLeftover(const base::FilePath& path) {
  switch (GetPathType(path)) {
    case PathType::kMissing:
      return true;
    case PathType::kDirectory:
      return LoggingRemoveDirectory(path);
    case PathType::kRegularFile:
    case PathType::kOther:
      return LoggingRemoveFile(path);
    case PathType::kError:
      return false;
  }
  // Reached only if the value lies outside the enum's listed members.
  return false;
}

}  // namespace internal
}  // namespace wrenfold
