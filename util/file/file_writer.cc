// Copyright 2026 The Wrenfold Authors

#include "util/file/file_writer.h"

#include <sys/uio.h>

#include <algorithm>
#include <limits>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace wrenfold {

namespace {

// The most entries one writev() call accepts (IOV_MAX on Linux).
constexpr size_t kMaxIovecsPerWritev = 1024;

}  // namespace

bool WeakFileHandleFileWriter::Write(const void* data, size_t size) {
  return LoggingWriteFile(file_handle_, data, size);
}

// An empty list fails. A list whose lengths sum to 0 returns true without calling writev().
bool WeakFileHandleFileWriter::WriteIoVec(std::vector<WritableIoVec>* iovecs) {
  if (iovecs->empty()) {
    LOG(ERROR) << "WriteIoVec(): no iovecs";
    return false;
  }

  size_t remaining_bytes = 0;
  for (const WritableIoVec& entry : *iovecs) {
    // Testing before each addition rejects any total above SIZE_MAX. With 2 bytes of room left, an
    // entry of length 3 fails instead of wrapping.
    if (entry.iov_len > std::numeric_limits<size_t>::max() - remaining_bytes) {
      LOG(ERROR) << "WriteIoVec(): size overflow";
      return false;
    }
    remaining_bytes += entry.iov_len;
  }

  // WritableIoVec has iovec's layout (checked in the header), so the list is
  // passed to writev() as it is.
  WritableIoVec* entry = iovecs->data();
  WritableIoVec* const end = entry + iovecs->size();
  while (remaining_bytes > 0) {
    // Empty entries at the front would let a whole batch write 0 bytes.
    while (entry != end && entry->iov_len == 0)
      ++entry;
    // At most 1024 entries go into one call, so a 2000-entry list needs at least two calls, and
    // the int cast cannot overflow.
    const size_t count =
        std::min(static_cast<size_t>(end - entry), kMaxIovecsPerWritev);
    // HANDLE_EINTR repeats the call for as long as it fails with EINTR.
    ssize_t written = HANDLE_EINTR(writev(
        file_handle_, reinterpret_cast<const iovec*>(entry), static_cast<int>(count)));
    if (written < 0) {
      PLOG(ERROR) << "writev";
      return false;
    }
    // A return of 0 with bytes still left would leave remaining_bytes unchanged and loop forever,
    // so it is treated as a failure.
    if (written == 0) {
      LOG(ERROR) << "writev: returned 0";
      return false;
    }
    size_t consumed = static_cast<size_t>(written);
    remaining_bytes -= consumed;
    // Spreads the written count across entries. If 4 bytes were written over two 3-byte entries,
    // the first is emptied and passed, and the second keeps 2 bytes with its base advanced by 1.
    // After a failure, the caller's list therefore shows exactly what remains.
    while (consumed > 0 && entry != end) {
      const size_t from_entry = std::min(consumed, entry->iov_len);
      entry->iov_base = static_cast<const char*>(entry->iov_base) + from_entry;
      entry->iov_len -= from_entry;
      consumed -= from_entry;
      if (entry->iov_len == 0)
        ++entry;
    }
  }
  return true;
}

FileOffset WeakFileHandleFileWriter::Seek(FileOffset offset, int whence) {
  return LoggingSeekFile(file_handle_, offset, whence);
}

FileWriter::FileWriter()
    : file_(), weak_file_handle_file_writer_(kInvalidFileHandle) {}

bool FileWriter::Open(const base::FilePath& path,
                      FileWriteMode write_mode,
                      FilePermissions permissions) {
  CHECK(!file_.is_valid());
  file_.reset(LoggingOpenFileForWrite(path, write_mode, permissions));
  if (!file_.is_valid())
    return false;
  weak_file_handle_file_writer_.set_file_handle(file_.get());
  return true;
}

void FileWriter::Close() {
  CHECK(file_.is_valid());
  weak_file_handle_file_writer_.set_file_handle(kInvalidFileHandle);
  file_.reset();
}

// release() takes the descriptor out of file_ so that only LoggingCloseFile() closes it, and its
// result is returned. file_ is invalid afterwards whatever that result is.
bool FileWriter::LoggingClose() {
  CHECK(file_.is_valid());
  weak_file_handle_file_writer_.set_file_handle(kInvalidFileHandle);
  return LoggingCloseFile(file_.release());
}

bool FileWriter::Write(const void* data, size_t size) {
  return weak_file_handle_file_writer_.Write(data, size);
}

bool FileWriter::WriteIoVec(std::vector<WritableIoVec>* iovecs) {
  return weak_file_handle_file_writer_.WriteIoVec(iovecs);
}

FileOffset FileWriter::Seek(FileOffset offset, int whence) {
  return weak_file_handle_file_writer_.Seek(offset, whence);
}

}  // namespace wrenfold
