// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_SANITIZED_EXCEPTION_SNAPSHOT_SANITIZED_H_
#define WRENFOLD_SNAPSHOT_SANITIZED_EXCEPTION_SNAPSHOT_SANITIZED_H_

#include <stdint.h>

#include <vector>

#include "snapshot/exception_snapshot.h"
#include "snapshot/sanitized/process_memory_sanitized.h"

namespace wrenfold {
namespace internal {

// The exception of a sanitized report. The memory captured around the
// crashing context's registers holds whatever they pointed at (heap
// strings, keys), so only the windows that lie entirely inside memory the
// client allowed are kept, by the same rule as direct reads. Everything
// else is the wrapped exception's.
class ExceptionSnapshotSanitized final : public ExceptionSnapshot {
 public:
  // |snapshot| and |allowed_memory| are not owned and must outlive this
  // object.
  ExceptionSnapshotSanitized(const ExceptionSnapshot* snapshot,
                             const ProcessMemorySanitized* allowed_memory);
  ExceptionSnapshotSanitized(const ExceptionSnapshotSanitized&) = delete;
  ExceptionSnapshotSanitized& operator=(const ExceptionSnapshotSanitized&) =
      delete;
  ~ExceptionSnapshotSanitized() override;

  // ExceptionSnapshot:
  const CPUContext* Context() const override;
  uint64_t ThreadID() const override;
  uint32_t Exception() const override;
  uint32_t ExceptionInfo() const override;
  uint64_t ExceptionAddress() const override;
  const std::vector<uint64_t>& Codes() const override;
  std::vector<const MemorySnapshot*> ExtraMemory() const override;

 private:
  const ExceptionSnapshot* snapshot_;             // weak
  const ProcessMemorySanitized* allowed_memory_;  // weak
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_SANITIZED_EXCEPTION_SNAPSHOT_SANITIZED_H_
