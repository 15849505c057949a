// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MEMORY_SNAPSHOT_GENERIC_H_
#define WRENFOLD_SNAPSHOT_MEMORY_SNAPSHOT_GENERIC_H_

#include <stddef.h>
#include <stdint.h>

#include "snapshot/memory_snapshot.h"
#include "protocol/address_types.h"
#include "util/process/process_memory.h"

namespace wrenfold {
namespace internal {

// A MemorySnapshot of a live process: the bytes are read through a
// ProcessMemory each time Read() is called, so the process must still be
// attached then.
class MemorySnapshotGeneric final : public MemorySnapshot {
 public:
  // The largest range Read() allocates a buffer for (1 GiB). A minidump
  // memory descriptor holds a 32-bit size, and no stack or module range the
  // snapshot captures comes near this.
  static constexpr size_t kMaxReadSize = size_t{1} << 30;

  MemorySnapshotGeneric();
  MemorySnapshotGeneric(const MemorySnapshotGeneric&) = delete;
  MemorySnapshotGeneric& operator=(const MemorySnapshotGeneric&) = delete;
  ~MemorySnapshotGeneric() override;

  // Stores the reader (not owned; it must outlive this object) and the range.
  void Initialize(const ProcessMemory* process_memory,
                  VMAddress address,
                  VMSize size);

  // MemorySnapshot:
  uint64_t Address() const override;
  size_t Size() const override;
  bool Read(Delegate* delegate) const override;
  const MemorySnapshot* MergeWithOtherSnapshot(
      const MemorySnapshot* other) const override;

 private:
  const ProcessMemory* process_memory_;  // weak
  VMAddress address_;
  size_t size_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MEMORY_SNAPSHOT_GENERIC_H_
