// Copyright 2026 The Wrenfold Authors

#include "util/file/buffered_file_writer.h"

#include <string.h>

#include "base/logging.h"

namespace wrenfold {

BufferedFileWriter::BufferedFileWriter(FileWriterInterface* writer)
    : writer_(writer), buffer_(), used_(0) {}

BufferedFileWriter::~BufferedFileWriter() = default;

bool BufferedFileWriter::Flush() {
  if (used_ == 0) {
    return true;
  }
  // used_ is cleared before the write, so held bytes are dropped even when it fails, and a second
  // Flush() returns true.
  const size_t size = used_;
  used_ = 0;
  return writer_->Write(buffer_.get(), size);
}

bool BufferedFileWriter::Write(const void* data, size_t size) {
  if (size == 0) {
    return true;
  }
  // Flushes only when the new bytes do not fit in the space left: with 16000 bytes held, a
  // 500-byte write flushes first.
  if (size > kBufferSize - used_ && !Flush()) {
    return false;
  }
  // Any held bytes were flushed just above, so a large write keeps its place in the file.
  if (size >= kBufferSize) {
    return writer_->Write(data, size);
  }
  if (!buffer_) {
    buffer_ = std::make_unique<char[]>(kBufferSize);
  }
  memcpy(buffer_.get() + used_, data, size);
  used_ += size;
  return true;
}

bool BufferedFileWriter::WriteIoVec(std::vector<WritableIoVec>* iovecs) {
  if (iovecs->empty()) {
    LOG(ERROR) << "WriteIoVec(): no iovecs";
    return false;
  }
  for (const WritableIoVec& piece : *iovecs) {
    if (!Write(piece.iov_base, piece.iov_len)) {
      return false;
    }
  }
  return true;
}

// Flushing first makes the underlying position include every byte written so far.
FileOffset BufferedFileWriter::Seek(FileOffset offset, int whence) {
  if (!Flush()) {
    return -1;
  }
  return writer_->Seek(offset, whence);
}

}  // namespace wrenfold
