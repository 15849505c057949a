// Copyright 2026 The Wrenfold Authors

#include "snapshot/sanitized/thread_snapshot_sanitized.h"

#include "snapshot/cpu_context.h"

namespace wrenfold {
namespace internal {

ThreadSnapshotSanitized::ThreadSnapshotSanitized(const ThreadSnapshot* snapshot,
                                                 const RangeSet* ranges)
    : snapshot_(snapshot) {
  // The sanitized stack is built once, here, so Stack() returns the same object for this wrapper's
  // whole life; when the wrapped thread has no stack, stack_ stays empty and Stack() gives null.
  if (const MemorySnapshot* stack = snapshot_->Stack()) {
    // The pointer width comes from the wrapped thread's context, so that context must be non-null
    // whenever the thread has a stack.
    stack_ = std::make_unique<MemorySnapshotSanitized>(
        stack, ranges, snapshot_->Context()->Is64Bit());
  }
}

ThreadSnapshotSanitized::~ThreadSnapshotSanitized() = default;

// Registers pass through unchanged; only stack memory is filtered.
const CPUContext* ThreadSnapshotSanitized::Context() const {
  return snapshot_->Context();
}

const MemorySnapshot* ThreadSnapshotSanitized::Stack() const {
  return stack_.get();
}

uint64_t ThreadSnapshotSanitized::ThreadID() const {
  return snapshot_->ThreadID();
}

std::string ThreadSnapshotSanitized::ThreadName() const {
  return snapshot_->ThreadName();
}

int ThreadSnapshotSanitized::SuspendCount() const {
  return snapshot_->SuspendCount();
}

int ThreadSnapshotSanitized::Priority() const {
  return snapshot_->Priority();
}

uint64_t ThreadSnapshotSanitized::ThreadSpecificDataAddress() const {
  return snapshot_->ThreadSpecificDataAddress();
}

std::vector<const MemorySnapshot*> ThreadSnapshotSanitized::ExtraMemory()
    const {
  // The wrapped thread's ExtraMemory() is never called, so none of its extra ranges reach the
  // report.
  return {};
}

}  // namespace internal
}  // namespace wrenfold
