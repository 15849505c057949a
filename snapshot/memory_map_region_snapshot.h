// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MEMORY_MAP_REGION_SNAPSHOT_H_
#define WRENFOLD_SNAPSHOT_MEMORY_MAP_REGION_SNAPSHOT_H_

// The standard minidump record; its layout is defined with the other
// minidump format records.
struct MINIDUMP_MEMORY_INFO;

namespace wrenfold {

// One region of a snapshot process's memory map.
class MemoryMapRegionSnapshot {
 public:
  virtual ~MemoryMapRegionSnapshot() {}

  // The region as the minidump memory info record describes it.
  virtual const MINIDUMP_MEMORY_INFO& AsMinidumpMemoryInfo() const = 0;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MEMORY_MAP_REGION_SNAPSHOT_H_
