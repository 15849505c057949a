// Copyright 2026 The Wrenfold Authors

#include "snapshot/memory_snapshot_generic.h"

#include <memory>
#include <new>

#include "base/logging.h"

namespace wrenfold {
namespace internal {

MemorySnapshotGeneric::MemorySnapshotGeneric()
    : process_memory_(nullptr), address_(0), size_(0) {}

MemorySnapshotGeneric::~MemorySnapshotGeneric() = default;

void MemorySnapshotGeneric::Initialize(const ProcessMemory* process_memory,
                                       VMAddress address,
                                       VMSize size) {
  static_assert(sizeof(size_t) == sizeof(VMSize));
  process_memory_ = process_memory;
  address_ = address;
  size_ = size;
}

uint64_t MemorySnapshotGeneric::Address() const {
  return address_;
}

size_t MemorySnapshotGeneric::Size() const {
  return size_;
}

bool MemorySnapshotGeneric::Read(Delegate* delegate) const {
  if (size_ == 0) {
    return delegate->MemorySnapshotDelegateRead(nullptr, 0);
  }

  // Ranges may derive from a client's own records; one that could not be
  // written to a minidump anyway, or cannot be allocated, is a failed read
  // rather than a crash of the handler.
  if (size_ > kMaxReadSize) {
    LOG(ERROR) << "memory snapshot of " << size_ << " bytes too large";
    return false;
  }
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_]);
  if (!buffer) {
    LOG(ERROR) << "allocating " << size_ << " bytes failed";
    return false;
  }
  if (!process_memory_->Read(address_, size_, buffer.get())) {
    return false;
  }
  return delegate->MemorySnapshotDelegateRead(buffer.get(), size_);
}

const MemorySnapshot* MemorySnapshotGeneric::MergeWithOtherSnapshot(
    const MemorySnapshot* other) const {
  const MemorySnapshotGeneric* other_generic =
      dynamic_cast<const MemorySnapshotGeneric*>(other);
  if (!other_generic || other_generic->process_memory_ != process_memory_) {
    LOG(ERROR) << "different process_memory_ for snapshots";
    return nullptr;
  }

  CheckedRange<uint64_t, uint64_t> merged(0, 0);
  if (!LoggingDetermineMergedRange(this, other, &merged)) {
    return nullptr;
  }

  auto result = std::make_unique<MemorySnapshotGeneric>();
  result->Initialize(process_memory_, merged.base(), merged.size());
  return result.release();
}

}  // namespace internal
}  // namespace wrenfold
