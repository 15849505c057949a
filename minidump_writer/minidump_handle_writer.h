// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_HANDLE_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_HANDLE_WRITER_H_

#include <stddef.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_stream_writer.h"
#include "minidump_writer/minidump_string_writer.h"

namespace wrenfold {

struct HandleSnapshot;

// The handle data stream. Handles of one type share one type-name string.
class MinidumpHandleDataWriter final : public internal::MinidumpStreamWriter {
 public:
  MinidumpHandleDataWriter();
  MinidumpHandleDataWriter(const MinidumpHandleDataWriter&) = delete;
  MinidumpHandleDataWriter& operator=(const MinidumpHandleDataWriter&) = delete;
  ~MinidumpHandleDataWriter() override;

  void InitializeFromSnapshot(
      const std::vector<HandleSnapshot>& handle_snapshots);

  MinidumpStreamType StreamType() const override;

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  MINIDUMP_HANDLE_DATA_STREAM handle_data_stream_base_;
  std::vector<MINIDUMP_HANDLE_DESCRIPTOR> handle_descriptors_;
  std::map<std::string, std::unique_ptr<internal::MinidumpUTF16StringWriter>>
      strings_;
  // The type name of each descriptor, registered with its string at freeze
  // (the descriptors do not move after initialization).
  std::vector<std::string> type_names_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_HANDLE_WRITER_H_
