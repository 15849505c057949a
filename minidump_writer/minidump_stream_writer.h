// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_STREAM_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_STREAM_WRITER_H_

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_writable.h"

namespace wrenfold {
namespace internal {

// The root object of one stream. Its directory entry receives the size and
// offset of the stream's own record (not of its children).
class MinidumpStreamWriter : public MinidumpWritable {
 public:
  MinidumpStreamWriter(const MinidumpStreamWriter&) = delete;
  MinidumpStreamWriter& operator=(const MinidumpStreamWriter&) = delete;
  ~MinidumpStreamWriter() override;

  virtual MinidumpStreamType StreamType() const = 0;

  // Valid once the tree has been laid out.
  const MINIDUMP_DIRECTORY* DirectoryListEntry() const;

 protected:
  MinidumpStreamWriter();

  bool Freeze() override;

 private:
  MINIDUMP_DIRECTORY directory_list_entry_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_STREAM_WRITER_H_
