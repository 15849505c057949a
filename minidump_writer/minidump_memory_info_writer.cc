// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_memory_info_writer.h"

#include "base/logging.h"
#include "snapshot/memory_map_region_snapshot.h"
#include "util/file/file_writer.h"

namespace wrenfold {

// The header records its own size and each entry's size for readers.
MinidumpMemoryInfoListWriter::MinidumpMemoryInfoListWriter()
    : memory_info_list_base_(), items_() {
  memory_info_list_base_.SizeOfHeader = sizeof(MINIDUMP_MEMORY_INFO_LIST);
  memory_info_list_base_.SizeOfEntry = sizeof(MINIDUMP_MEMORY_INFO);
}

MinidumpMemoryInfoListWriter::~MinidumpMemoryInfoListWriter() {}

void MinidumpMemoryInfoListWriter::InitializeFromSnapshot(
    const std::vector<const MemoryMapRegionSnapshot*>& memory_map) {
  // Call only while mutable and only once. Each region becomes one record, in the memory map's
  // order.
  DCHECK_EQ(state(), kStateMutable);
  DCHECK(items_.empty());
  for (const MemoryMapRegionSnapshot* region : memory_map)
    items_.push_back(region->AsMinidumpMemoryInfo());
}

MinidumpStreamType MinidumpMemoryInfoListWriter::StreamType() const {
  return kMinidumpStreamTypeMemoryInfoList;
}

bool MinidumpMemoryInfoListWriter::Freeze() {
  if (!MinidumpStreamWriter::Freeze())
    return false;
  // Set only after the base Freeze succeeds, so the count stays unset on failure.
  memory_info_list_base_.NumberOfEntries = items_.size();
  return true;
}

size_t MinidumpMemoryInfoListWriter::SizeOfObject() {
  // Must agree with WriteObject: the header plus one MINIDUMP_MEMORY_INFO per region.
  return sizeof(memory_info_list_base_) +
         items_.size() * sizeof(MINIDUMP_MEMORY_INFO);
}

bool MinidumpMemoryInfoListWriter::WriteObject(
    FileWriterInterface* file_writer) {
  std::vector<WritableIoVec> iovecs;
  iovecs.push_back({&memory_info_list_base_, sizeof(memory_info_list_base_)});
  // An empty list writes only the header, with NumberOfEntries 0.
  if (!items_.empty())
    iovecs.push_back({items_.data(), items_.size() * sizeof(items_[0])});
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace wrenfold
