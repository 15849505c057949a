// Copyright 2026 The Wrenfold Authors
//
// Thin wrappers over POSIX file descriptors. Each operation comes in up to
// three strengths: plain (failure only through the result), "Logging" (the
// same, plus one error line naming the failed system call) and "Checked"
// (fatal on failure). Interrupted calls are repeated, except close(), where
// EINTR counts as success because the descriptor is gone either way.

#ifndef WRENFOLD_UTIL_FILE_FILE_IO_H_
#define WRENFOLD_UTIL_FILE_FILE_IO_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "base/files/file_path.h"

namespace wrenfold {

class FileReaderInterface;
class FileWriterInterface;

// A POSIX file descriptor.
using FileHandle = int;
constexpr FileHandle kInvalidFileHandle = -1;

// A byte count; -1 means failure.
using FileOperationResult = ssize_t;
static_assert(sizeof(FileOperationResult) == 8);

// A position in a file.
using FileOffset = off_t;
static_assert(sizeof(FileOffset) == 8);

// Owns one descriptor (or kInvalidFileHandle) and closes it on destruction or
// reset. A failing close is fatal: it means the descriptor was not ours.
class ScopedFileHandle {
 public:
  ScopedFileHandle() = default;
  explicit ScopedFileHandle(FileHandle fd) : fd_(fd) {}
  ScopedFileHandle(ScopedFileHandle&& other) : fd_(other.release()) {}
  ScopedFileHandle& operator=(ScopedFileHandle&& other);
  ScopedFileHandle(const ScopedFileHandle&) = delete;
  ScopedFileHandle& operator=(const ScopedFileHandle&) = delete;
  ~ScopedFileHandle();

  FileHandle get() const { return fd_; }
  bool is_valid() const { return fd_ != kInvalidFileHandle; }

  // Closes the held descriptor and takes |fd|. Passing the descriptor already
  // held is fatal: closing it would leave this owner holding a dead one.
  void reset(FileHandle fd = kInvalidFileHandle);

  // Gives the descriptor up without closing it.
  [[nodiscard]] FileHandle release();

 private:
  FileHandle fd_ = kInvalidFileHandle;
};

// How an open for writing treats an existing or missing file.
enum class FileWriteMode {
  kReuseOrFail = 0,       // the file must exist
  kReuseOrCreate = 1,     // O_CREAT
  kTruncateOrCreate = 2,  // O_CREAT | O_TRUNC
  kCreateOrFail = 3,      // O_CREAT | O_EXCL
};

// Who may read a file or directory that is created.
enum class FilePermissions {
  kOwnerOnly = 0,      // files 0600, directories 0700
  kWorldReadable = 1,  // files 0644, directories 0755
};

enum class FileLocking {
  kShared = 0,     // LOCK_SH
  kExclusive = 1,  // LOCK_EX
};

enum class FileLockingBlocking {
  kBlocking = 0,
  kNonBlocking = 1,  // adds LOCK_NB
};

enum class FileLockingResult {
  kSuccess = 0,
  kWouldBlock = 1,  // a non-blocking lock is held elsewhere
  kFailure = 2,
};

namespace internal {

// One read() of at most |size| bytes, as ReadFile().
using ReadFunction = std::function<FileOperationResult(void* data, size_t size)>;

// The exact-read loop: calls |read| for the remaining bytes until |size|
// bytes have arrived, a read returns 0 or a read fails. |read| logs its own
// failures; a premature end of file is logged here when |can_log| is true.
bool ReadExactly(const ReadFunction& read, bool can_log, void* buffer, size_t size);

// One write() of at most |size| bytes, repeated on EINTR.
FileOperationResult NativeWriteFile(FileHandle file, const void* buffer, size_t size);

}  // namespace internal

// One read(); |size| is capped at the largest FileOperationResult. Returns the
// count, 0 at end of file or -1.
FileOperationResult ReadFile(FileHandle file, void* buffer, size_t size);

// Writes every byte, in as many write() calls as it takes.
bool WriteFile(FileHandle file, const void* buffer, size_t size);
bool LoggingWriteFile(FileHandle file, const void* buffer, size_t size);

// Reads exactly |size| bytes; a short file is a failure.
bool ReadFileExactly(FileHandle file, void* buffer, size_t size);
bool LoggingReadFileExactly(FileHandle file, void* buffer, size_t size);

// Reads until |size| bytes or end of file. Returns the count or -1.
FileOperationResult ReadFileUntil(FileHandle file, void* buffer, size_t size);
FileOperationResult LoggingReadFileUntil(FileHandle file, void* buffer, size_t size);

// Reads everything up to end of file. |contents| is replaced only on success.
bool LoggingReadToEOF(FileHandle file, std::string* contents);
bool LoggingReadEntireFile(const base::FilePath& path, std::string* contents);

// Every open also has O_NOCTTY and O_CLOEXEC.
FileHandle OpenFileForRead(const base::FilePath& path);
FileHandle OpenFileForWrite(const base::FilePath& path,
                            FileWriteMode mode,
                            FilePermissions permissions);
FileHandle OpenFileForReadAndWrite(const base::FilePath& path,
                                   FileWriteMode mode,
                                   FilePermissions permissions);
FileHandle LoggingOpenFileForRead(const base::FilePath& path);
FileHandle LoggingOpenFileForWrite(const base::FilePath& path,
                                   FileWriteMode mode,
                                   FilePermissions permissions);
FileHandle LoggingOpenFileForReadAndWrite(const base::FilePath& path,
                                          FileWriteMode mode,
                                          FilePermissions permissions);

// Whole-file advisory lock (flock). A non-blocking lock held elsewhere gives
// kWouldBlock without a log line.
FileLockingResult LoggingLockFile(FileHandle file,
                                  FileLocking locking,
                                  FileLockingBlocking blocking);
bool LoggingUnlockFile(FileHandle file);

// lseek(); the new position or -1.
FileOffset LoggingSeekFile(FileHandle file, FileOffset offset, int whence);

// Truncates the file to length 0.
bool LoggingTruncateFile(FileHandle file);

bool LoggingCloseFile(FileHandle file);
void CheckedCloseFile(FileHandle file);

// Copies |source| to |destination| in 4096-byte pieces until a read returns 0
// or less or a write fails. The reader and writer log their own failures.
// Returns true only when end of file was reached and every write succeeded.
bool CopyFileContent(FileReaderInterface* source, FileWriterInterface* destination);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_FILE_FILE_IO_H_
