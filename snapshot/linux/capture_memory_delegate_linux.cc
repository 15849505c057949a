// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/capture_memory_delegate_linux.h"

#include <utility>

namespace wrenfold {
namespace internal {

// stack_ starts as an empty range at 0. Without a thread, the stack test in AddNewMemorySnapshot
// therefore never matches.
CaptureMemoryDelegateLinux::CaptureMemoryDelegateLinux(
    ProcessReaderLinux* process_reader,
    const ProcessReaderLinux::Thread* thread_opt,
    std::vector<std::unique_ptr<MemorySnapshotGeneric>>* snapshots,
    uint32_t* budget_remaining)
    : stack_(0, 0),
      process_reader_(process_reader),
      snapshots_(snapshots),
      budget_remaining_(budget_remaining) {
  if (thread_opt) {
    stack_.SetRange(thread_opt->stack_region_address,
                    thread_opt->stack_region_size);
  }
}

CaptureMemoryDelegateLinux::~CaptureMemoryDelegateLinux() = default;

bool CaptureMemoryDelegateLinux::Is64Bit() const {
  return process_reader_->Is64Bit();
}

bool CaptureMemoryDelegateLinux::ReadMemory(uint64_t at,
                                            uint64_t num_bytes,
                                            void* into) const {
  // Reads from the process reader's memory directly, without consulting the memory map.
  return process_reader_->Memory()->Read(at, num_bytes, into);
}

std::vector<CheckedRange<uint64_t, uint64_t>>
CaptureMemoryDelegateLinux::GetReadableRanges(
    const CheckedRange<uint64_t, uint64_t>& range) const {
  // Splits |range| against the process's memory map.
  return process_reader_->GetMemoryMap()->GetReadableRanges(range);
}

void CaptureMemoryDelegateLinux::AddNewMemorySnapshot(
    const CheckedRange<uint64_t, uint64_t>& range) {
  // An empty range is declined before the stack and budget checks, so it never uses budget.
  if (range.size() == 0) {
    return;
  }
  // The stack region is captured as the thread's stack already. A region
  // read from the process's own records is valid by construction; an
  // invalid one contains nothing.
  if (stack_.size() != 0 && stack_.IsValid() && range.IsValid() &&
      stack_.ContainsRange(range)) {
    return;
  }
  // A null budget means no captures at all, not an unlimited budget.
  if (!budget_remaining_ || *budget_remaining_ == 0) {
    return;
  }
  auto snapshot = std::make_unique<MemorySnapshotGeneric>();
  snapshot->Initialize(process_reader_->Memory(), range.base(), range.size());
  // The range is taken whole even when it is larger than what remains; the budget then drops by
  // its size. With 300 bytes left, a 512-byte range is still captured and the budget becomes 0.
  // With 1000 left, it becomes 488. The size is compared before the cast, so a 64-bit size is
  // never truncated.
  snapshots_->push_back(std::move(snapshot));

  *budget_remaining_ = range.size() >= *budget_remaining_
                           ? 0
                           : *budget_remaining_ -
                                 static_cast<uint32_t>(range.size());
}

}  // namespace internal
}  // namespace wrenfold
