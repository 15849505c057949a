// Copyright 2026 The Wrenfold Authors

#include "snapshot/sanitized/memory_snapshot_sanitized.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "protocol/address_types.h"

namespace wrenfold {
namespace internal {

namespace {

// kDefaced as little-endian bytes: the pattern that partial words and
// replaced words are filled with, starting from its first byte.
constexpr uint8_t kDefacedBytes[8] = {0xed, 0xac, 0xef, 0x0d,
                                      0xed, 0xac, 0xef, 0x0d};

// Receives the wrapped bytes and passes a sanitized copy on.
class SanitizingDelegate final : public MemorySnapshot::Delegate {
 public:
  SanitizingDelegate(MemorySnapshot::Delegate* delegate,
                     uint64_t address,
                     const RangeSet* ranges,
                     bool is_64_bit)
      : delegate_(delegate),
        address_(address),
        ranges_(ranges),
        is_64_bit_(is_64_bit) {}

  bool MemorySnapshotDelegateRead(void* data, size_t size) override {
    // A copy: the wrapped snapshot's bytes may be its own storage.
    std::vector<uint8_t> copy(static_cast<uint8_t*>(data),
                              static_cast<uint8_t*>(data) + size);
    MemorySnapshotSanitized::Sanitize(address_, copy.data(), copy.size(),
                                      *ranges_, is_64_bit_);
    return delegate_->MemorySnapshotDelegateRead(copy.data(), copy.size());
  }

 private:
  MemorySnapshot::Delegate* delegate_;  // weak
  uint64_t address_;
  const RangeSet* ranges_;  // weak
  bool is_64_bit_;
};

}  // namespace

MemorySnapshotSanitized::MemorySnapshotSanitized(const MemorySnapshot* snapshot,
                                                 const RangeSet* ranges,
                                                 bool is_64_bit)
    : snapshot_(snapshot), ranges_(ranges), is_64_bit_(is_64_bit) {}

MemorySnapshotSanitized::~MemorySnapshotSanitized() = default;

// static
void MemorySnapshotSanitized::Sanitize(uint64_t address,
                                       uint8_t* data,
                                       size_t size,
                                       const RangeSet& ranges,
                                       bool is_64_bit) {
  if (size == 0)
    return;
  const size_t word_size = is_64_bit ? 8 : 4;
  const size_t misalignment = static_cast<size_t>(address % word_size);
  const size_t head =
      std::min(size, misalignment ? word_size - misalignment : 0);
  memcpy(data, kDefacedBytes, head);

  size_t offset = head;
  for (; size - offset >= word_size; offset += word_size) {
    uint64_t word = 0;  // little-endian: a 32-bit word fills the low half
    memcpy(&word, data + offset, word_size);
    const VMAddress value = StripPACBits(word);
    if (value <= kSmallWordMax || ranges.Contains(value))
      continue;
    memcpy(data + offset, kDefacedBytes, word_size);
  }

  memcpy(data + offset, kDefacedBytes, size - offset);
}

uint64_t MemorySnapshotSanitized::Address() const {
  return snapshot_->Address();
}

size_t MemorySnapshotSanitized::Size() const {
  return snapshot_->Size();
}

bool MemorySnapshotSanitized::Read(Delegate* delegate) const {
  SanitizingDelegate sanitizing(delegate, Address(), ranges_, is_64_bit_);
  return snapshot_->Read(&sanitizing);
}

const MemorySnapshot* MemorySnapshotSanitized::MergeWithOtherSnapshot(
    const MemorySnapshot*) const {
  return nullptr;
}

}  // namespace internal
}  // namespace wrenfold
