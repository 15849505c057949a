// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MEMORY_MAP_REGION_SNAPSHOT_H_
#define WRENFOLD_SNAPSHOT_MEMORY_MAP_REGION_SNAPSHOT_H_

namespace wrenfold {

// The standard minidump record, laid out in minidump_format/minidump_format.h. Only
// declared here: implementations include that header-only layout file.
struct MINIDUMP_MEMORY_INFO;

// One region of a snapshot process's memory map.
class MemoryMapRegionSnapshot {
 public:
  virtual ~MemoryMapRegionSnapshot() {}

  // The region as the minidump memory info record describes it.
  virtual const MINIDUMP_MEMORY_INFO& AsMinidumpMemoryInfo() const = 0;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MEMORY_MAP_REGION_SNAPSHOT_H_
