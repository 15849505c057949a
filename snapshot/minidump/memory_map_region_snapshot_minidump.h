// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_MEMORY_MAP_REGION_SNAPSHOT_MINIDUMP_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_MEMORY_MAP_REGION_SNAPSHOT_MINIDUMP_H_

#include "minidump_format/minidump_format.h"
#include "snapshot/memory_map_region_snapshot.h"

namespace wrenfold {
namespace internal {

// One memory info entry of a minidump, as read.
class MemoryMapRegionSnapshotMinidump final : public MemoryMapRegionSnapshot {
 public:
  // |info| is copied into the member, so the object does not depend on the buffer it was read
  // from.
  explicit MemoryMapRegionSnapshotMinidump(const MINIDUMP_MEMORY_INFO& info)
      : info_(info) {}
  MemoryMapRegionSnapshotMinidump(const MemoryMapRegionSnapshotMinidump&) =
      delete;
  MemoryMapRegionSnapshotMinidump& operator=(
      const MemoryMapRegionSnapshotMinidump&) = delete;
  ~MemoryMapRegionSnapshotMinidump() override = default;

  // MemoryMapRegionSnapshot:
  const MINIDUMP_MEMORY_INFO& AsMinidumpMemoryInfo() const override {
    // The reference stays valid for as long as this object lives.
    return info_;
  }

 private:
  MINIDUMP_MEMORY_INFO info_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_MEMORY_MAP_REGION_SNAPSHOT_MINIDUMP_H_
