// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_SANITIZED_THREAD_SNAPSHOT_SANITIZED_H_
#define WRENFOLD_SNAPSHOT_SANITIZED_THREAD_SNAPSHOT_SANITIZED_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "snapshot/sanitized/memory_snapshot_sanitized.h"
#include "snapshot/thread_snapshot.h"
#include "util/misc/range_set.h"

namespace wrenfold {
namespace internal {

// A thread whose stack is sanitized and whose memory around registers is
// left out. Everything else is the wrapped thread's.
class ThreadSnapshotSanitized final : public ThreadSnapshot {
 public:
  // |snapshot| and |ranges| are not owned and must outlive this object.
  ThreadSnapshotSanitized(const ThreadSnapshot* snapshot,
                          const RangeSet* ranges);
  ThreadSnapshotSanitized(const ThreadSnapshotSanitized&) = delete;
  ThreadSnapshotSanitized& operator=(const ThreadSnapshotSanitized&) = delete;
  ~ThreadSnapshotSanitized() override;

  // ThreadSnapshot:
  const CPUContext* Context() const override;
  // Null when the wrapped thread has no stack.
  const MemorySnapshot* Stack() const override;
  uint64_t ThreadID() const override;
  std::string ThreadName() const override;
  int SuspendCount() const override;
  int Priority() const override;
  uint64_t ThreadSpecificDataAddress() const override;
  // Always empty.
  std::vector<const MemorySnapshot*> ExtraMemory() const override;

 private:
  const ThreadSnapshot* snapshot_;  // weak
  std::unique_ptr<MemorySnapshotSanitized> stack_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_SANITIZED_THREAD_SNAPSHOT_SANITIZED_H_
