// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_EXCEPTION_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_EXCEPTION_WRITER_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_stream_writer.h"
#include "minidump_writer/minidump_thread_id_map.h"

namespace wrenfold {

class ExceptionSnapshot;
class MinidumpContextWriter;

// The exception stream: the signal, its thread and that thread's context.
class MinidumpExceptionWriter final : public internal::MinidumpStreamWriter {
 public:
  MinidumpExceptionWriter();
  MinidumpExceptionWriter(const MinidumpExceptionWriter&) = delete;
  MinidumpExceptionWriter& operator=(const MinidumpExceptionWriter&) = delete;
  ~MinidumpExceptionWriter() override;

  // A thread ID missing from |thread_id_map| is written as its low 32 bits;
  // unless |allow_missing_thread_id_from_map|, a warning says so.
  void InitializeFromSnapshot(const ExceptionSnapshot* exception_snapshot,
                              const MinidumpThreadIDMap& thread_id_map,
                              bool allow_missing_thread_id_from_map);

  void SetContext(std::unique_ptr<MinidumpContextWriter> context);

  void SetThreadID(uint32_t thread_id) { exception_.ThreadId = thread_id; }

  // At most EXCEPTION_MAXIMUM_PARAMETERS values.
  void SetExceptionInformation(const std::vector<uint64_t>& exception_information);

  MinidumpStreamType StreamType() const override;

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  MINIDUMP_EXCEPTION_STREAM exception_;
  std::unique_ptr<MinidumpContextWriter> context_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_EXCEPTION_WRITER_H_
