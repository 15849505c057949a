// Copyright 2026 The Wrenfold Authors

#include "util/file/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "util/file/file_reader.h"
#include "util/file/file_writer.h"

namespace wrenfold {

namespace {

// This is the largest ssize_t. Capping sizes to it keeps every count from read() or write(), and
// ReadUntil's running total, representable as a FileOperationResult.
constexpr size_t kMaxReadWriteSize =
    static_cast<size_t>(std::numeric_limits<FileOperationResult>::max());

// Size of the pieces read by the read-to-end and copy loops.
constexpr size_t kChunkSize = 4096;

// Gives the O_ flags each mode adds to the access mode. kReuseOrFail adds no O_CREAT, so open()
// fails with ENOENT when the file is missing.
int FlagsForWriteMode(FileWriteMode mode) {
  switch (mode) {
    case FileWriteMode::kReuseOrFail:
      return 0;
    case FileWriteMode::kReuseOrCreate:
      return O_CREAT;
    case FileWriteMode::kTruncateOrCreate:
      return O_CREAT | O_TRUNC;
    case FileWriteMode::kCreateOrFail:
      return O_CREAT | O_EXCL;
  }
  // Reached only for a value outside the four enumerators, such as one cast from an integer.
  NOTREACHED();
  return 0;
}

// Any value other than kWorldReadable gives 0600. The process umask still applies: 022 leaves both
// modes as they are, while 077 turns 0644 into 0600.
mode_t ModeForPermissions(FilePermissions permissions) {
  return permissions == FilePermissions::kWorldReadable ? 0644 : 0600;
}

// O_CLOEXEC keeps the descriptor from passing to programs started by exec. O_NOCTTY stops a
// terminal device from becoming the controlling terminal. HANDLE_EINTR retries an open() that a
// signal interrupted.
FileHandle OpenWithFlags(const base::FilePath& path, int flags, mode_t mode) {
  return HANDLE_EINTR(
      open(path.value().c_str(), flags | O_NOCTTY | O_CLOEXEC, mode));
}

FileHandle OpenForWriting(const base::FilePath& path,
                          int access,
                          FileWriteMode mode,
                          FilePermissions permissions) {
  // The mode argument takes effect only when O_CREAT actually creates the file.
  return OpenWithFlags(
      path, access | FlagsForWriteMode(mode), ModeForPermissions(permissions));
}

// Each read is logged as it fails, so ReadExactly only needs to log a short file. The lambda
// copies file and can_log, so it may outlive this call.
internal::ReadFunction FileReadFunction(FileHandle file, bool can_log) {
  return [file, can_log](void* data, size_t size) {
    FileOperationResult rv = ReadFile(file, data, size);
    if (rv < 0 && can_log)
      PLOG(ERROR) << "read";
    return rv;
  };
}

FileOperationResult ReadUntil(FileHandle file,
                              bool can_log,
                              void* buffer,
                              size_t size) {
  char* const bytes = static_cast<char*>(buffer);
  // With the cap in place, total can never exceed the largest FileOperationResult, so the final
  // cast is exact.
  size = std::min(size, kMaxReadWriteSize);
  size_t total = 0;
  // Keeps reading until |size| bytes have arrived or a read returns 0. For example, with size 10
  // and pieces of 3, 2 and 1 bytes before end of file, it returns 6. A failure after some bytes
  // returns -1 and drops the count.
  while (total < size) {
    FileOperationResult rv = ReadFile(file, bytes + total, size - total);
    if (rv < 0) {
      PLOG_IF(ERROR, can_log) << "read";
      return -1;
    }
    if (rv == 0)
      break;
    total += static_cast<size_t>(rv);
  }
  return static_cast<FileOperationResult>(total);
}

}  // namespace

ScopedFileHandle& ScopedFileHandle::operator=(ScopedFileHandle&& other) {
  if (this != &other)
    reset(other.release());
  return *this;
}

ScopedFileHandle::~ScopedFileHandle() {
  reset();
}

void ScopedFileHandle::reset(FileHandle new_fd) {
  CHECK(new_fd == kInvalidFileHandle || new_fd != fd_)
      << "resetting to the descriptor already held";
  FileHandle fd = fd_;
  // The old descriptor is detached before it is closed, so fd_ never names a descriptor that this
  // code has closed.
  fd_ = new_fd;
  if (fd != kInvalidFileHandle) {
    PCHECK(IGNORE_EINTR(close(fd)) == 0);
  }
}

FileHandle ScopedFileHandle::release() {
  // The caller now owns the descriptor. The destructor sees kInvalidFileHandle and closes nothing.
  FileHandle fd = fd_;
  fd_ = kInvalidFileHandle;
  return fd;
}

namespace internal {

bool ReadExactly(const ReadFunction& read,
                 bool can_log,
                 void* buffer,
                 size_t size) {
  char* const bytes = static_cast<char*>(buffer);
  size_t total = 0;
  // For example, asking for 10 bytes of a 4-byte file gives reads of 4 and then 0. total is 4, not
  // 10, so the call fails and, with can_log, logs "expected 10, observed 4".
  while (total < size) {
    FileOperationResult rv = read(bytes + total, size - total);
    // Returns without logging, because the read function has already logged the failure.
    if (rv < 0)
      return false;
    if (rv == 0)
      break;
    // A read never returns more than it was asked for.
    CHECK_LE(static_cast<size_t>(rv), size - total);
    total += static_cast<size_t>(rv);
  }
  if (total != size) {
    LOG_IF(ERROR, can_log)
        << "ReadExactly: expected " << size << ", observed " << total;
    return false;
  }
  return true;
}

FileOperationResult NativeWriteFile(FileHandle file,
                                    const void* buffer,
                                    size_t size) {
  // The same cap as ReadFile keeps the returned count representable.
  return HANDLE_EINTR(write(file, buffer, std::min(size, kMaxReadWriteSize)));
}

}  // namespace internal

FileOperationResult ReadFile(FileHandle file, void* buffer, size_t size) {
  return HANDLE_EINTR(read(file, buffer, std::min(size, kMaxReadWriteSize)));
}

bool WriteFile(FileHandle file, const void* buffer, size_t size) {
  const char* bytes = static_cast<const char*>(buffer);
  // Partial writes, such as a pipe taking only part of a large buffer, advance the pointer and
  // retry with the rest. On failure errno is left for the caller, and LoggingWriteFile relies on
  // it.
  while (size > 0) {
    FileOperationResult rv = internal::NativeWriteFile(file, bytes, size);
    if (rv < 0)
      return false;
    if (rv == 0) {
      // write() makes no progress only on an error it did not report; stop
      // rather than spin, and give the caller's error line something true.
      errno = EIO;
      return false;
    }
    bytes += rv;
    size -= static_cast<size_t>(rv);
  }
  return true;
}

bool LoggingWriteFile(FileHandle file, const void* buffer, size_t size) {
  if (!WriteFile(file, buffer, size)) {
    // PLOG reports the errno left by the failed write, or the EIO set for a write that made no
    // progress.
    PLOG(ERROR) << "write";
    return false;
  }
  return true;
}

bool ReadFileExactly(FileHandle file, void* buffer, size_t size) {
  // can_log is false in both places, so neither a failed read nor a short file logs anything.
  return internal::ReadExactly(FileReadFunction(file, false), false, buffer, size);
}

bool LoggingReadFileExactly(FileHandle file, void* buffer, size_t size) {
  return internal::ReadExactly(FileReadFunction(file, true), true, buffer, size);
}

FileOperationResult ReadFileUntil(FileHandle file, void* buffer, size_t size) {
  return ReadUntil(file, false, buffer, size);
}

FileOperationResult LoggingReadFileUntil(FileHandle file,
                                         void* buffer,
                                         size_t size) {
  return ReadUntil(file, true, buffer, size);
}

bool LoggingReadToEOF(FileHandle file, std::string* contents) {
  // Data collects in a local string and is swapped in only at end of file, so |contents| is
  // unchanged on failure. An empty file gives true and an empty string.
  std::string local;
  char buffer[kChunkSize];
  while (true) {
    FileOperationResult rv = ReadFile(file, buffer, sizeof(buffer));
    if (rv < 0) {
      PLOG(ERROR) << "read";
      return false;
    }
    if (rv == 0)
      break;
    local.append(buffer, static_cast<size_t>(rv));
  }
  contents->swap(local);
  return true;
}

bool LoggingReadEntireFile(const base::FilePath& path, std::string* contents) {
  // The ScopedFileHandle closes the descriptor on every return. A failed open has already been
  // logged by LoggingOpenFileForRead.
  ScopedFileHandle file(LoggingOpenFileForRead(path));
  if (!file.is_valid())
    return false;
  return LoggingReadToEOF(file.get(), contents);
}

FileHandle OpenFileForRead(const base::FilePath& path) {
  return OpenWithFlags(path, O_RDONLY, 0);
}

FileHandle OpenFileForWrite(const base::FilePath& path,
                            FileWriteMode mode,
                            FilePermissions permissions) {
  return OpenForWriting(path, O_WRONLY, mode, permissions);
}

FileHandle OpenFileForReadAndWrite(const base::FilePath& path,
                                   FileWriteMode mode,
                                   FilePermissions permissions) {
  return OpenForWriting(path, O_RDWR, mode, permissions);
}

FileHandle LoggingOpenFileForRead(const base::FilePath& path) {
  FileHandle fd = OpenFileForRead(path);
  PLOG_IF(ERROR, fd < 0) << "open " << path;
  return fd;
}

FileHandle LoggingOpenFileForWrite(const base::FilePath& path,
                                   FileWriteMode mode,
                                   FilePermissions permissions) {
  FileHandle fd = OpenFileForWrite(path, mode, permissions);
  PLOG_IF(ERROR, fd < 0) << "open " << path;
  return fd;
}

FileHandle LoggingOpenFileForReadAndWrite(const base::FilePath& path,
                                          FileWriteMode mode,
                                          FilePermissions permissions) {
  FileHandle fd = OpenFileForReadAndWrite(path, mode, permissions);
  PLOG_IF(ERROR, fd < 0) << "open " << path;
  return fd;
}

FileLockingResult LoggingLockFile(FileHandle file,
                                  FileLocking locking,
                                  FileLockingBlocking blocking) {
  // Any value other than kShared gives an exclusive lock.
  int operation = locking == FileLocking::kShared ? LOCK_SH : LOCK_EX;
  if (blocking == FileLockingBlocking::kNonBlocking)
    operation |= LOCK_NB;
  if (HANDLE_EINTR(flock(file, operation)) != 0) {
    // EWOULDBLOCK occurs only with LOCK_NB, when a conflicting lock is held through another open
    // file description. It is an expected outcome, so it is returned without a log line.
    if (errno == EWOULDBLOCK)
      return FileLockingResult::kWouldBlock;
    PLOG(ERROR) << "flock";
    return FileLockingResult::kFailure;
  }
  return FileLockingResult::kSuccess;
}

bool LoggingUnlockFile(FileHandle file) {
  if (HANDLE_EINTR(flock(file, LOCK_UN)) != 0) {
    PLOG(ERROR) << "flock";
    return false;
  }
  return true;
}

FileOffset LoggingSeekFile(FileHandle file, FileOffset offset, int whence) {
  FileOffset rv = lseek(file, offset, whence);
  PLOG_IF(ERROR, rv < 0) << "lseek";
  return rv;
}

bool LoggingTruncateFile(FileHandle file) {
  if (HANDLE_EINTR(ftruncate(file, 0)) != 0) {
    PLOG(ERROR) << "ftruncate";
    return false;
  }
  return true;
}

bool LoggingCloseFile(FileHandle file) {
  // EINTR counts as success. Any other failure, such as EBADF on a descriptor already closed, logs
  // one line and gives false.
  int rv = IGNORE_EINTR(close(file));
  PLOG_IF(ERROR, rv != 0) << "close";
  return rv == 0;
}

void CheckedCloseFile(FileHandle file) {
  // LoggingCloseFile logs the errno before the CHECK stops the process, so the log shows why.
  CHECK(LoggingCloseFile(file));
}

bool CopyFileContent(FileReaderInterface* source,
                     FileWriterInterface* destination) {
  char buffer[kChunkSize];
  while (true) {
    // A short read is written out as it is. A failed write stops the copy before any more input is
    // read, and a read of 0 on the first try copies nothing and returns true.
    FileOperationResult rv = source->Read(buffer, sizeof(buffer));
    if (rv < 0)
      return false;
    if (rv == 0)
      return true;
    if (!destination->Write(buffer, static_cast<size_t>(rv)))
      return false;
  }
}

}  // namespace wrenfold
