// Copyright 2026 The Wrenfold Authors
//
// File-system operations on paths. Each failure is logged with the path and
// the system error unless noted otherwise.

#ifndef WRENFOLD_UTIL_FILE_FILESYSTEM_H_
#define WRENFOLD_UTIL_FILE_FILESYSTEM_H_

#include <stdint.h>
#include <time.h>

#include "base/files/file_path.h"
#include "util/file/file_io.h"

namespace wrenfold {

// Renames |source| to |dest| (rename()).
bool MoveFileOrDirectory(const base::FilePath& source,
                         const base::FilePath& dest);

// Removes a file (unlink()) or an empty directory (rmdir()).
bool LoggingRemoveFile(const base::FilePath& path);
bool LoggingRemoveDirectory(const base::FilePath& path);

// Creates a directory with mode 0700 or 0755. If |path| exists and |may_reuse|
// is true, succeeds when it is a directory or a symbolic link to one.
bool LoggingCreateDirectory(const base::FilePath& path,
                            FilePermissions permissions,
                            bool may_reuse);

// True for a regular file; a symbolic link is not one. A missing file gives
// false without a log line.
bool IsRegularFile(const base::FilePath& path);

// True for a directory; a symbolic link to one counts only when
// |allow_symlinks|. A missing file gives false without a log line.
bool IsDirectory(const base::FilePath& path, bool allow_symlinks);

// The modification time of |path| itself (not a link's target).
bool FileModificationTime(const base::FilePath& path, timespec* mtime);

// The size of a regular file; 0 for anything else.
uint64_t GetFileSize(const base::FilePath& path);

// The total size of the regular files under a directory, recursively.
// Symbolic links count 0 and are not followed. 0 for anything but a
// directory, or when the directory cannot be read.
uint64_t GetDirectorySize(const base::FilePath& path);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_FILE_FILESYSTEM_H_
