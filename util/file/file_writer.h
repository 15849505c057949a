// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_FILE_FILE_WRITER_H_
#define WRENFOLD_UTIL_FILE_FILE_WRITER_H_

#include <stddef.h>
#include <sys/uio.h>

#include <vector>

#include "base/files/file_path.h"
#include "util/file/file_io.h"
#include "util/file/file_seeker.h"

namespace wrenfold {

// One piece of a gathered write; laid out exactly as the system's iovec so
// that a list of them can be handed to writev() as it is.
struct WritableIoVec {
  const void* iov_base;  // first byte to write
  size_t iov_len;        // number of bytes
};
static_assert(sizeof(WritableIoVec) == sizeof(iovec));
static_assert(offsetof(WritableIoVec, iov_base) == offsetof(iovec, iov_base));
static_assert(offsetof(WritableIoVec, iov_len) == offsetof(iovec, iov_len));

// A sink for bytes with a position.
class FileWriterInterface : public virtual FileSeekerInterface {
 public:
  virtual ~FileWriterInterface() = default;

  // Writes all |size| bytes, or fails after logging.
  virtual bool Write(const void* data, size_t size) = 0;

  // Writes the pieces in order, or fails after logging. An empty list fails.
  // An implementation may modify the list.
  virtual bool WriteIoVec(std::vector<WritableIoVec>* iovecs) = 0;
};

// Writes to a descriptor that someone else owns.
class WeakFileHandleFileWriter : public FileWriterInterface {
 public:
  explicit WeakFileHandleFileWriter(FileHandle file_handle)
      : file_handle_(file_handle) {}
  WeakFileHandleFileWriter(const WeakFileHandleFileWriter&) = delete;
  WeakFileHandleFileWriter& operator=(const WeakFileHandleFileWriter&) = delete;
  ~WeakFileHandleFileWriter() override = default;

  bool Write(const void* data, size_t size) override;

  // Writes with writev(), at most 1024 pieces per call. Every byte written is
  // consumed from the caller's list: the base of each entry is advanced and
  // its length shortened by what was written of it, so after success every
  // length is 0.
  bool WriteIoVec(std::vector<WritableIoVec>* iovecs) override;

  FileOffset Seek(FileOffset offset, int whence) override;

 private:
  friend class FileWriter;
  void set_file_handle(FileHandle file_handle) { file_handle_ = file_handle; }

  FileHandle file_handle_;  // not owned
};

// Writes to a file that it opens and owns.
class FileWriter : public FileWriterInterface {
 public:
  FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter() override = default;

  // Opens |path| for writing. Opening a writer that is already open is fatal.
  bool Open(const base::FilePath& path,
            FileWriteMode write_mode,
            FilePermissions permissions);

  // Closes the file. Closing a writer that is not open is fatal.
  void Close();

  // Closes the file and tells whether the close succeeded: a close may be
  // where a late write error of data already accepted (EIO, a full quota)
  // shows. The descriptor is gone either way. Logs "close" on failure.
  // Closing a writer that is not open is fatal.
  bool LoggingClose();

  // Whether a file is open.
  bool is_open() const { return file_.is_valid(); }

  // The open descriptor, or kInvalidFileHandle.
  FileHandle fd() const { return file_.get(); }

  bool Write(const void* data, size_t size) override;
  bool WriteIoVec(std::vector<WritableIoVec>* iovecs) override;
  FileOffset Seek(FileOffset offset, int whence) override;

 private:
  ScopedFileHandle file_;
  WeakFileHandleFileWriter weak_file_handle_file_writer_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_FILE_FILE_WRITER_H_
