// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_FILE_FILE_READER_H_
#define WRENFOLD_UTIL_FILE_FILE_READER_H_

#include <stddef.h>

#include "base/files/file_path.h"
#include "util/file/file_io.h"
#include "util/file/file_seeker.h"

namespace wrenfold {

// A source of bytes with a position.
class FileReaderInterface : public virtual FileSeekerInterface {
 public:
  virtual ~FileReaderInterface() = default;

  // Reads up to |size| bytes. Returns the count, 0 at end of file, or -1
  // after logging.
  virtual FileOperationResult Read(void* data, size_t size) = 0;

  // Reads exactly |size| bytes; a premature end of file is logged and fails.
  bool ReadExactly(void* data, size_t size);
};

// Reads from a descriptor that someone else owns.
class WeakFileHandleFileReader : public FileReaderInterface {
 public:
  explicit WeakFileHandleFileReader(FileHandle file_handle)
      : file_handle_(file_handle) {}
  WeakFileHandleFileReader(const WeakFileHandleFileReader&) = delete;
  WeakFileHandleFileReader& operator=(const WeakFileHandleFileReader&) = delete;
  ~WeakFileHandleFileReader() override = default;

  FileOperationResult Read(void* data, size_t size) override;
  FileOffset Seek(FileOffset offset, int whence) override;

 private:
  friend class FileReader;
  void set_file_handle(FileHandle file_handle) { file_handle_ = file_handle; }

  FileHandle file_handle_;  // not owned
};

// Reads from a file that it opens and owns.
class FileReader : public FileReaderInterface {
 public:
  FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader() override = default;

  // Opens |path| for reading. Opening a reader that is already open is fatal.
  bool Open(const base::FilePath& path);

  // Closes the file. Closing a reader that is not open is fatal.
  void Close();

  FileOperationResult Read(void* data, size_t size) override;
  FileOffset Seek(FileOffset offset, int whence) override;

 private:
  ScopedFileHandle file_;
  WeakFileHandleFileReader weak_file_handle_file_reader_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_FILE_FILE_READER_H_
