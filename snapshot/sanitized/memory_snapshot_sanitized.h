// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_SANITIZED_MEMORY_SNAPSHOT_SANITIZED_H_
#define WRENFOLD_SNAPSHOT_SANITIZED_MEMORY_SNAPSHOT_SANITIZED_H_

#include <stddef.h>
#include <stdint.h>

#include "snapshot/memory_snapshot.h"
#include "util/misc/range_set.h"

namespace wrenfold {
namespace internal {

// A thread's stack as a sanitized report may carry it: every aligned word
// that is neither a small number nor a pointer into a module or a stack is
// replaced by kDefaced, and so are the bytes of partial words at either
// end. What survives is enough to unwind (return addresses and frame
// pointers) and to show small values; heap pointers, string bytes and large
// numbers do not.
class MemorySnapshotSanitized final : public MemorySnapshot {
 public:
  // The replacement word; a 32-bit word takes its low half. Little-endian
  // its bytes are ED AC EF 0D, repeated.
  static constexpr uint64_t kDefaced = 0x0defaced0defaced;

  // Words up to this value are kept as small numbers.
  static constexpr uint64_t kSmallWordMax = 4096;

  // |snapshot| and |ranges| (the address ranges of modules and stacks) are
  // not owned and must outlive this object. |is_64_bit| gives the word
  // width: 8 bytes, or 4.
  MemorySnapshotSanitized(const MemorySnapshot* snapshot,
                          const RangeSet* ranges,
                          bool is_64_bit);
  MemorySnapshotSanitized(const MemorySnapshotSanitized&) = delete;
  MemorySnapshotSanitized& operator=(const MemorySnapshotSanitized&) = delete;
  ~MemorySnapshotSanitized() override;

  // Rewrites |size| bytes of memory that begins at |address| in place by
  // the rule above.
  static void Sanitize(uint64_t address,
                       uint8_t* data,
                       size_t size,
                       const RangeSet& ranges,
                       bool is_64_bit);

  // MemorySnapshot:
  uint64_t Address() const override;
  size_t Size() const override;
  // Hands |delegate| a sanitized copy of the wrapped bytes.
  bool Read(Delegate* delegate) const override;
  // Always null, without a log line: a sanitized stack is never merged with
  // other memory, whose bytes the rule has not seen.
  const MemorySnapshot* MergeWithOtherSnapshot(
      const MemorySnapshot* other) const override;

 private:
  const MemorySnapshot* snapshot_;  // weak
  const RangeSet* ranges_;          // weak
  bool is_64_bit_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_SANITIZED_MEMORY_SNAPSHOT_SANITIZED_H_
