// Copyright 2026 The Wrenfold Authors

#include "snapshot/sanitized/exception_snapshot_sanitized.h"

#include "snapshot/memory_snapshot.h"

namespace wrenfold {
namespace internal {

ExceptionSnapshotSanitized::ExceptionSnapshotSanitized(
    const ExceptionSnapshot* snapshot,
    const ProcessMemorySanitized* allowed_memory)
    : snapshot_(snapshot), allowed_memory_(allowed_memory) {}

ExceptionSnapshotSanitized::~ExceptionSnapshotSanitized() = default;

const CPUContext* ExceptionSnapshotSanitized::Context() const {
  return snapshot_->Context();
}

uint64_t ExceptionSnapshotSanitized::ThreadID() const {
  return snapshot_->ThreadID();
}

uint32_t ExceptionSnapshotSanitized::Exception() const {
  return snapshot_->Exception();
}

uint32_t ExceptionSnapshotSanitized::ExceptionInfo() const {
  return snapshot_->ExceptionInfo();
}

uint64_t ExceptionSnapshotSanitized::ExceptionAddress() const {
  return snapshot_->ExceptionAddress();
}

// The reference points into the wrapped snapshot, so it stays valid only as long as that snapshot
// lives.
const std::vector<uint64_t>& ExceptionSnapshotSanitized::Codes() const {
  return snapshot_->Codes();
}

// Builds a new list on each call, keeping the wrapped windows in their order. A window stays only
// when Allows() accepts its whole extent from Address() for Size() bytes. The kept pointers are
// the wrapped snapshot's own objects, not copies.
std::vector<const MemorySnapshot*> ExceptionSnapshotSanitized::ExtraMemory()
    const {
  std::vector<const MemorySnapshot*> allowed;
  for (const MemorySnapshot* memory : snapshot_->ExtraMemory()) {
    if (allowed_memory_->Allows(memory->Address(), memory->Size()))
      allowed.push_back(memory);
  }
  return allowed;
}

}  // namespace internal
}  // namespace wrenfold
