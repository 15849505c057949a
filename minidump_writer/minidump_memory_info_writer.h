// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_MEMORY_INFO_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_MEMORY_INFO_WRITER_H_

#include <stddef.h>

#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_stream_writer.h"

namespace wrenfold {

class MemoryMapRegionSnapshot;

// The memory info list stream: one record per region of the memory map.
class MinidumpMemoryInfoListWriter final
    : public internal::MinidumpStreamWriter {
 public:
  MinidumpMemoryInfoListWriter();
  MinidumpMemoryInfoListWriter(const MinidumpMemoryInfoListWriter&) = delete;
  MinidumpMemoryInfoListWriter& operator=(const MinidumpMemoryInfoListWriter&) =
      delete;
  ~MinidumpMemoryInfoListWriter() override;

  // Copies each region's record.
  void InitializeFromSnapshot(
      const std::vector<const MemoryMapRegionSnapshot*>& memory_map);

  MinidumpStreamType StreamType() const override;

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  MINIDUMP_MEMORY_INFO_LIST memory_info_list_base_;
  std::vector<MINIDUMP_MEMORY_INFO> items_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_MEMORY_INFO_WRITER_H_
