// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_LINUX_CAPTURE_MEMORY_H_
#define WRENFOLD_SNAPSHOT_LINUX_CAPTURE_MEMORY_H_

#include <stdint.h>

#include <vector>

#include "snapshot/cpu_context.h"
#include "util/numeric/checked_range.h"

namespace wrenfold {
namespace internal {

// Captures small windows of memory that a thread's registers point at, so
// that a dump shows the data a crashing function was working on. Where the
// memory comes from and where the captures go is left to a delegate.
class CaptureMemory {
 public:
  // Bytes captured below a register's value.
  static constexpr uint64_t kBytesBefore = 128;
  // The size of the window around a register's value.
  static constexpr uint64_t kWindowSize = 512;

  // Values at or below this are small numbers, not pointers.
  static constexpr uint64_t kMaxSmallValue = 0xffff;
  // Values above these lie too close to the end of the address space to be
  // the centre of a window.
  static constexpr uint64_t kMaxPointer64 = 0xfffffffffffeffff;
  static constexpr uint64_t kMaxPointer32 = 0xfffeffff;

  // The source of the memory and the sink of the captures.
  class Delegate {
   public:
    virtual ~Delegate() {}

    // Whether the process is 64-bit.
    virtual bool Is64Bit() const = 0;

    // Reads |num_bytes| at |at| into |into|.
    virtual bool ReadMemory(uint64_t at,
                            uint64_t num_bytes,
                            void* into) const = 0;

    // The parts of |range| that the process can read.
    virtual std::vector<CheckedRange<uint64_t, uint64_t>> GetReadableRanges(
        const CheckedRange<uint64_t, uint64_t>& range) const = 0;

    // Takes one readable range to capture (or declines it).
    virtual void AddNewMemorySnapshot(
        const CheckedRange<uint64_t, uint64_t>& range) = 0;
  };

  CaptureMemory() = delete;

  // Offers the readable parts of the window around each general register's
  // value to |delegate|: the instruction pointer first, then the other
  // registers in a fixed order; the stack pointer is left out (the stack
  // is captured as a whole).
  static void PointedToByContext(const CPUContext& context,
                                 Delegate* delegate);
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_CAPTURE_MEMORY_H_
