// Copyright 2026 The Wrenfold Authors

#include "snapshot/sanitized/process_memory_sanitized.h"

namespace wrenfold {

ProcessMemorySanitized::ProcessMemorySanitized()
    : memory_(nullptr), allowed_ranges_(nullptr) {}

ProcessMemorySanitized::~ProcessMemorySanitized() = default;

bool ProcessMemorySanitized::Initialize(
    const ProcessMemory* memory,
    const std::vector<std::pair<VMAddress, VMAddress>>* allowed_ranges) {
  memory_ = memory;
  allowed_ranges_ = allowed_ranges;
  return true;
}

bool ProcessMemorySanitized::Allows(VMAddress address, VMSize size) const {
  if (!allowed_ranges_)
    return false;
  for (const auto& [first, end] : *allowed_ranges_) {
    // Compared as a distance, so that a size reaching past the end of the
    // address space cannot wrap into an allowed range.
    if (first <= address && address < end && size <= end - address)
      return true;
  }
  return false;
}

ssize_t ProcessMemorySanitized::ReadUpTo(VMAddress address,
                                         size_t size,
                                         void* buffer) const {
  if (!memory_ || !Allows(address, size))
    return 0;
  return memory_->ReadUpTo(address, size, buffer);
}

}  // namespace wrenfold
