// Copyright 2026 The Wrenfold Authors

#include "snapshot/memory_snapshot.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "base/logging.h"

namespace wrenfold {

namespace {

// Returns an empty string when the ranges of |a| and |b| merge (setting
// |merged| if not null), or the reason they do not.
std::string MergedRangeOrReason(const MemorySnapshot* a,
                                const MemorySnapshot* b,
                                CheckedRange<uint64_t, uint64_t>* merged) {
  // The checks run in a fixed order, a before b within each, and the first one that fails returns
  // its message alone.
  std::ostringstream reason;
  for (const MemorySnapshot* snapshot : {a, b}) {
    // An empty range is refused here, before any CheckedRange is built, so the message gives only
    // its address, as in "invalid empty range at 0x1000".
    if (snapshot->Size() == 0) {
      reason << "invalid empty range at 0x" << std::hex << snapshot->Address();
      return reason.str();
    }
  }

  const CheckedRange<uint64_t, uint64_t> range_a(a->Address(), a->Size());
  const CheckedRange<uint64_t, uint64_t> range_b(b->Address(), b->Size());
  // IsValid is false when base plus size passes 2^64, as with base 0xfffffffffffff000 and size
  // 0x2000; the size is printed in decimal.
  for (const CheckedRange<uint64_t, uint64_t>* range : {&range_a, &range_b}) {
    if (!range->IsValid()) {
      reason << "invalid range at 0x" << std::hex << range->base()
             << ", size " << std::dec << range->size();
      return reason.str();
    }
  }

  // Touching ranges merge in either order: 0x1000 with size 0x1000 ends at 0x2000, which is b's
  // base. A range starting at 0x2001 is one byte apart and is refused.
  if (!range_a.OverlapsRange(range_b) && range_a.end() != range_b.base() &&
      range_b.end() != range_a.base()) {
    reason << "ranges not overlapping or abutting: (0x" << std::hex
           << range_a.base() << ", size " << std::dec << range_a.size()
           << ") and (0x" << std::hex << range_b.base() << ", size "
           << std::dec << range_b.size() << ")";
    return reason.str();
  }

  if (merged) {
    // The result runs from the lower base to the higher end. For 0x1000+0x1000 and 0x1800+0x1000
    // that is base 0x1000 and size 0x1800.
    const uint64_t base = std::min(range_a.base(), range_b.base());
    const uint64_t end = std::max(range_a.end(), range_b.end());
    merged->SetRange(base, end - base);
  }
  return std::string();
}

// Copies the bytes of one Read().
class CopyingDelegate final : public MemorySnapshot::Delegate {
 public:
  // |bytes| is not owned and must outlive the delegate.
  explicit CopyingDelegate(std::vector<uint8_t>* bytes) : bytes_(bytes) {}

  bool MemorySnapshotDelegateRead(void* data, size_t size) override {
    const uint8_t* begin = static_cast<const uint8_t*>(data);
    // assign replaces whatever |bytes| held. Because this is reached only when Read() delivers
    // bytes, a failed read leaves |bytes| untouched.
    bytes_->assign(begin, begin + size);
    return true;
  }

 private:
  std::vector<uint8_t>* bytes_;
};

}  // namespace

bool ReadMemorySnapshotBytes(const MemorySnapshot& memory,
                             std::vector<uint8_t>* bytes) {
  CopyingDelegate delegate(bytes);
  return memory.Read(&delegate);
}

bool DetermineMergedRange(const MemorySnapshot* a,
                          const MemorySnapshot* b,
                          CheckedRange<uint64_t, uint64_t>* merged) {
  // The reason is dropped, so a refusal logs nothing.
  return MergedRangeOrReason(a, b, merged).empty();
}

bool LoggingDetermineMergedRange(const MemorySnapshot* a,
                                 const MemorySnapshot* b,
                                 CheckedRange<uint64_t, uint64_t>* merged) {
  // |merged| is written only when the reason comes back empty.
  const std::string reason = MergedRangeOrReason(a, b, merged);
  if (!reason.empty()) {
    LOG(ERROR) << reason;
    return false;
  }
  return true;
}

}  // namespace wrenfold
