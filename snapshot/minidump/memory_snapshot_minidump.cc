// Copyright 2026 The Wrenfold Authors

#include "snapshot/minidump/memory_snapshot_minidump.h"

#include <utility>

namespace wrenfold {
namespace internal {

MemorySnapshotMinidump::MemorySnapshotMinidump() : address_(0), data_() {}

MemorySnapshotMinidump::~MemorySnapshotMinidump() = default;

bool MemorySnapshotMinidump::Initialize(
    MinidumpFileView* view,
    const MINIDUMP_MEMORY_DESCRIPTOR& descriptor) {
  address_ = descriptor.StartOfMemoryRange;
  // The address is stored even when the read fails. |data_|'s length becomes the snapshot's size.
  return view->ReadLocation(descriptor.Memory, &data_);
}

void MemorySnapshotMinidump::InitializeWithData(uint64_t address,
                                                std::vector<uint8_t> data) {
  address_ = address;
  data_ = std::move(data);
}

uint64_t MemorySnapshotMinidump::Address() const {
  return address_;
}

size_t MemorySnapshotMinidump::Size() const {
  return data_.size();
}

bool MemorySnapshotMinidump::Read(Delegate* delegate) const {
  // The bytes are already held, so the result is always the delegate's answer. The cast exists
  // only because the delegate takes a non-const pointer.
  return delegate->MemorySnapshotDelegateRead(
      const_cast<uint8_t*>(data_.data()), data_.size());
}

const MemorySnapshot* MemorySnapshotMinidump::MergeWithOtherSnapshot(
    const MemorySnapshot* other) const {
  // The range with the lower address merges the other into itself.
  if (other->Address() < Address()) {
    return other->MergeWithOtherSnapshot(this);
  }
  CheckedRange<uint64_t, uint64_t> merged(0, 0);
  if (!LoggingDetermineMergedRange(this, other, &merged)) {
    return nullptr;
  }

  // When |other| ends inside this range (contained or identical), these bytes already cover the
  // merge.
  std::vector<uint8_t> bytes(data_);
  const uint64_t other_end = other->Address() + other->Size();
  if (other_end > Address() + Size()) {
    // Keep this range's bytes up to the other's start, then all of the
    // other's bytes.
    std::vector<uint8_t> other_bytes;
    if (!ReadMemorySnapshotBytes(*other, &other_bytes)) {
      return nullptr;
    }
    // |other| starts within or right at the end of this range, so the resize keeps or shortens.
    // For example, 0x1000+0x10 merged with 0x1008+0x10 keeps 8 bytes, then appends 0x10, giving
    // 0x18 bytes.
    bytes.resize(static_cast<size_t>(other->Address() - Address()));
    bytes.insert(bytes.end(), other_bytes.begin(), other_bytes.end());
  }
  // The caller owns the result.
  auto* result = new MemorySnapshotMinidump();
  result->InitializeWithData(Address(), std::move(bytes));
  return result;
}

}  // namespace internal
}  // namespace wrenfold
