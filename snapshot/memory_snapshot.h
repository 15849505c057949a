// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MEMORY_SNAPSHOT_H_
#define WRENFOLD_SNAPSHOT_MEMORY_SNAPSHOT_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "util/numeric/checked_range.h"

namespace wrenfold {

// A range of a snapshot process's memory whose bytes are obtained only when
// they are read.
class MemorySnapshot {
 public:
  // Receives the bytes of one Read().
  class Delegate {
   public:
    // |data| holds |size| bytes that are valid only during the call. Returns
    // the value that Read() passes on.
    virtual bool MemorySnapshotDelegateRead(void* data, size_t size) = 0;

   protected:
    ~Delegate() {}
  };

  virtual ~MemorySnapshot() {}

  // The base address of the range.
  virtual uint64_t Address() const = 0;

  // The size of the range in bytes.
  virtual size_t Size() const = 0;

  // Obtains the bytes and calls |delegate| once with them, returning its
  // result. Returns false without calling it when the bytes cannot be had.
  virtual bool Read(Delegate* delegate) const = 0;

  // A new snapshot covering both this range and |other|'s, owned by the
  // caller, or null (after one log line) when the two cannot be merged.
  virtual const MemorySnapshot* MergeWithOtherSnapshot(
      const MemorySnapshot* other) const = 0;
};

// Reads |memory| and copies its bytes into |bytes|. Returns Read()'s result;
// |bytes| is left as it was when the bytes could not be had.
bool ReadMemorySnapshotBytes(const MemorySnapshot& memory,
                             std::vector<uint8_t>* bytes);

// Determines whether the ranges of |a| and |b| can be merged: both must be
// non-empty and not wrap around, and they must overlap or abut. On success
// |merged|, when not null, becomes the range spanning both.
bool DetermineMergedRange(const MemorySnapshot* a,
                          const MemorySnapshot* b,
                          CheckedRange<uint64_t, uint64_t>* merged);

// As DetermineMergedRange, logging the reason for a false result.
bool LoggingDetermineMergedRange(const MemorySnapshot* a,
                                 const MemorySnapshot* b,
                                 CheckedRange<uint64_t, uint64_t>* merged);

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MEMORY_SNAPSHOT_H_
