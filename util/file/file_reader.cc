// Copyright 2026 The Wrenfold Authors

#include "util/file/file_reader.h"

#include "base/logging.h"

namespace wrenfold {

// The lambda sends each attempt through the virtual Read(), so a subclass's Read() is what
// internal::ReadExactly calls until |size| bytes arrive. A short file yields false and a message
// such as "ReadExactly: expected 10, observed 4".
bool FileReaderInterface::ReadExactly(void* data, size_t size) {
  // Read() logs its own failures; only a short read is reported here.
  return internal::ReadExactly(
      [this](void* buffer, size_t count) { return Read(buffer, count); },
      true,
      data,
      size);
}

// Any negative ReadFile() result is logged with the system error text and returned as -1. A result
// of 0 passes through as end of file.
FileOperationResult WeakFileHandleFileReader::Read(void* data, size_t size) {
  FileOperationResult rv = ReadFile(file_handle_, data, size);
  if (rv < 0) {
    PLOG(ERROR) << "read";
    return -1;
  }
  return rv;
}

FileOffset WeakFileHandleFileReader::Seek(FileOffset offset, int whence) {
  return LoggingSeekFile(file_handle_, offset, whence);
}

FileReader::FileReader()
    : file_(), weak_file_handle_file_reader_(kInvalidFileHandle) {}

bool FileReader::Open(const base::FilePath& path) {
  CHECK(!file_.is_valid());
  file_.reset(LoggingOpenFileForRead(path));
  if (!file_.is_valid())
    return false;
  weak_file_handle_file_reader_.set_file_handle(file_.get());
  return true;
}

// The borrowed handle is cleared before the owned one is closed, which returns the reader to its
// constructed state so Open() may be called again.
void FileReader::Close() {
  CHECK(file_.is_valid());
  weak_file_handle_file_reader_.set_file_handle(kInvalidFileHandle);
  file_.reset();
}

FileOperationResult FileReader::Read(void* data, size_t size) {
  return weak_file_handle_file_reader_.Read(data, size);
}

FileOffset FileReader::Seek(FileOffset offset, int whence) {
  return weak_file_handle_file_reader_.Seek(offset, whence);
}

}  // namespace wrenfold
