// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_FILE_BUFFERED_FILE_WRITER_H_
#define WRENFOLD_UTIL_FILE_BUFFERED_FILE_WRITER_H_

#include <stddef.h>

#include <memory>
#include <vector>

#include "util/file/file_writer.h"

namespace wrenfold {

// Gathers small writes into one buffer and hands them to another writer a
// buffer at a time. A minidump is written as many records of a few dozen
// bytes; each would otherwise be a system call while the crashed client
// waits. Writes at least as large as the buffer go through directly.
//
// Bytes are held until the buffer fills, a Seek(), or Flush(): a write
// error may therefore surface only there. Whoever writes through this
// object must call Flush() and check it; bytes still held at destruction
// are dropped.
class BufferedFileWriter final : public FileWriterInterface {
 public:
  static constexpr size_t kBufferSize = 16 * 1024;

  // |writer| must outlive this object.
  explicit BufferedFileWriter(FileWriterInterface* writer);

  BufferedFileWriter(const BufferedFileWriter&) = delete;
  BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;
  ~BufferedFileWriter() override;

  // Passes the held bytes on. False, after the underlying writer's log
  // line, when that write fails; the held bytes are discarded either way.
  bool Flush();

  bool Write(const void* data, size_t size) override;
  // Copies the pieces in order; leaves the list as it was.
  bool WriteIoVec(std::vector<WritableIoVec>* iovecs) override;
  // Flushes, then seeks the underlying writer: positions are always those
  // of the file as it will be.
  FileOffset Seek(FileOffset offset, int whence) override;

 private:
  FileWriterInterface* const writer_;  // not owned
  std::unique_ptr<char[]> buffer_;     // allocated on the first small write
  size_t used_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_FILE_BUFFERED_FILE_WRITER_H_
