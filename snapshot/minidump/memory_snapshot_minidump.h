// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_MEMORY_SNAPSHOT_MINIDUMP_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_MEMORY_SNAPSHOT_MINIDUMP_H_

#include <stdint.h>

#include <vector>

#include "minidump_format/minidump_format.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/minidump/minidump_file_view.h"

namespace wrenfold {
namespace internal {

// A range of memory stored in a minidump, loaded in full when initialized.
class MemorySnapshotMinidump final : public MemorySnapshot {
 public:
  MemorySnapshotMinidump();
  MemorySnapshotMinidump(const MemorySnapshotMinidump&) = delete;
  MemorySnapshotMinidump& operator=(const MemorySnapshotMinidump&) = delete;
  ~MemorySnapshotMinidump() override;

  // Loads the bytes that |descriptor| locates in the file.
  bool Initialize(MinidumpFileView* view,
                  const MINIDUMP_MEMORY_DESCRIPTOR& descriptor);

  // Takes |address| and |data| as they are.
  void InitializeWithData(uint64_t address, std::vector<uint8_t> data);

  // MemorySnapshot:
  uint64_t Address() const override;
  size_t Size() const override;
  bool Read(Delegate* delegate) const override;
  const MemorySnapshot* MergeWithOtherSnapshot(
      const MemorySnapshot* other) const override;

 private:
  uint64_t address_;
  std::vector<uint8_t> data_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_MEMORY_SNAPSHOT_MINIDUMP_H_
