// Copyright 2026 The Wrenfold Authors

#include "util/process/test_support/fake_process_memory.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <limits>

#include "base/logging.h"

namespace wrenfold {
namespace test {

// Starts with no read limit (0) and with hole_result_ at -1, so a read that begins in a hole
// fails. Any non-negative hole_result_ makes that read return 0 instead.
FakeProcessMemory::FakeProcessMemory()
    : segments_(), max_read_size_(0), hole_result_(-1), read_count_(0) {}

FakeProcessMemory::~FakeProcessMemory() = default;

void FakeProcessMemory::AddSegment(VMAddress base, std::string bytes) {
  // An empty segment adds nothing. Returning here also keeps bytes.size() - 1 below from wrapping
  // around.
  if (bytes.empty())
    return;
  // Checks that base + size - 1 still fits in VMAddress. For example, base = max - 3 allows at
  // most 4 bytes.
  CHECK_LE(bytes.size() - 1, std::numeric_limits<VMAddress>::max() - base)
      << "segment wraps past the end of the address space";
  const VMAddress last = base + (bytes.size() - 1);
  // The map is kept sorted and disjoint, so only two neighbours can overlap: the first segment
  // starting at or after base must start past last, and the one before it must end before base.
  auto next = segments_.lower_bound(base);
  CHECK(next == segments_.end() || next->first > last) << "segments overlap";
  if (next != segments_.begin()) {
    auto previous = std::prev(next);
    CHECK(previous->first + (previous->second.size() - 1) < base)
        << "segments overlap";
  }
  segments_.emplace(base, std::move(bytes));
}

void FakeProcessMemory::AddSegment(VMAddress base,
                                   const void* data,
                                   size_t size) {
  AddSegment(base, std::string(static_cast<const char*>(data), size));
}

ssize_t FakeProcessMemory::ReadUpTo(VMAddress address,
                                    size_t size,
                                    void* buffer) const {
  // Counts every call, including calls that are clamped or that fail.
  ++read_count_;
  if (max_read_size_ != 0)
    size = std::min(size, max_read_size_);

  char* out = static_cast<char*>(buffer);
  size_t count = 0;
  // Each pass copies from one segment, so segments that touch are stitched together. With 4 bytes
  // at 0x1000 and 4 at 0x1004, an 8-byte read from 0x1000 takes two passes.
  while (count < size) {
    const VMAddress at = address + count;
    if (at < address)
      break;  // wrapped past the end of the address space
    // upper_bound followed by a decrement finds the segment with the greatest base <= at. If the
    // result is begin, no segment starts at or below at.
    auto it = segments_.upper_bound(at);
    if (it == segments_.begin())
      break;
    --it;
    const VMAddress offset = at - it->first;
    if (offset >= it->second.size())
      break;  // |at| lies in a hole
    const size_t piece = std::min<size_t>(size - count,
                                          it->second.size() - offset);
    memcpy(out + count, it->second.data() + offset, piece);
    count += piece;
  }

  // Only a read that got no bytes at all fails. A read that runs into a hole after some bytes
  // returns the short count, and size 0 returns 0.
  if (count == 0 && size > 0 && hole_result_ < 0) {
    // The way a read of an unmapped page fails in a real process.
    errno = EIO;
    PLOG(ERROR) << "pread64";
    return -1;
  }
  return static_cast<ssize_t>(count);
}

}  // namespace test
}  // namespace wrenfold
