// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_USER_STREAM_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_USER_STREAM_WRITER_H_

#include <stddef.h>

#include <memory>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_stream_writer.h"

namespace wrenfold {

class MinidumpUserExtensionStreamDataSource;
class UserMinidumpStream;

// A stream whose bytes come from elsewhere (a module's memory or the
// embedding code) and are written as they are, with no header of their own.
class MinidumpUserStreamWriter final : public internal::MinidumpStreamWriter {
 public:
  MinidumpUserStreamWriter();
  MinidumpUserStreamWriter(const MinidumpUserStreamWriter&) = delete;
  MinidumpUserStreamWriter& operator=(const MinidumpUserStreamWriter&) = delete;
  ~MinidumpUserStreamWriter() override;

  // |stream| and its memory must outlive the writer.
  void InitializeFromSnapshot(const UserMinidumpStream* stream);

  void InitializeFromUserExtensionStream(
      std::unique_ptr<MinidumpUserExtensionStreamDataSource> data_source);

  MinidumpStreamType StreamType() const override;

  // Writes the contents and reports their size.
  class ContentsWriter {
   public:
    virtual ~ContentsWriter() {}
    virtual bool WriteContents(FileWriterInterface* writer) = 0;
    virtual size_t GetSize() const = 0;
  };

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  std::unique_ptr<ContentsWriter> contents_writer_;
  MinidumpStreamType stream_type_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_USER_STREAM_WRITER_H_
