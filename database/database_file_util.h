// Copyright 2026 The Wrenfold Authors
//
// File-system helpers for the report database that never follow a symbolic
// link at the last path component. A database may live under a directory that
// other users can write to; these keep another user from redirecting the
// database's reads, writes or deletions with a planted link.

#ifndef WRENFOLD_DATABASE_DATABASE_FILE_UTIL_H_
#define WRENFOLD_DATABASE_DATABASE_FILE_UTIL_H_

#include "base/files/file_path.h"
#include "util/file/file_io.h"

namespace wrenfold {
namespace internal {

// What a path names, as lstat() sees it.
enum class PathType {
  kMissing,      // nothing there (ENOENT or ENOTDIR)
  kRegularFile,  // a regular file
  kDirectory,    // a directory (not a link to one)
  kOther,        // a symbolic link, FIFO, socket or device
  kError,        // lstat() failed for another reason; logged
};
PathType GetPathType(const base::FilePath& path);

// Why OpenFileNoFollow() failed.
enum class OpenNoFollowResult {
  kSuccess,
  kMissing,         // the file does not exist
  kNotRegularFile,  // a symbolic link, directory or other non-regular file
  kError,           // anything else (too many open files, I/O error, ...)
};

// Opens |path| with O_RDONLY (|write| false) or O_RDWR (|write| true) and the
// creation flags of |mode|, with O_NOFOLLOW, and checks that it is a regular
// file. Created files get |permissions|. When |log| is set, a failure writes
// one error line ("open " path, with the system error, or " not a regular
// file"). |result| (optional) says why it failed; |size| (optional)
// receives the opened file's size.
ScopedFileHandle OpenFileNoFollow(const base::FilePath& path,
                                  bool write,
                                  FileWriteMode mode,
                                  FilePermissions permissions,
                                  bool log,
                                  OpenNoFollowResult* result,
                                  off_t* size = nullptr);

// Makes sure |path| is a directory that only the effective user controls:
// creates it with mode 0700 when it is missing and |may_create| is set, and
// accepts an existing one only when it is owned by the effective user and
// not writable by group or others. With |follow_symlink| false, a symbolic
// link is refused instead of followed; with it set, a link is followed only
// when the effective user or root owns it. Logs one line on failure.
bool EnsurePrivateDirectory(const base::FilePath& path,
                            bool may_create,
                            bool follow_symlink);

// Removes what is left at |path|: a file (unlinked, a link itself and not its
// target) or an empty directory. Nothing there counts as success. Logs one
// line on failure.
bool RemoveLeftover(const base::FilePath& path);

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_DATABASE_DATABASE_FILE_UTIL_H_
