// Copyright 2026 The Wrenfold Authors

#include "util/process/process_memory_range.h"

#include <stdint.h>

#include <algorithm>
#include <limits>

#include "base/logging.h"

namespace wrenfold {

// memory_ stays null until an Initialize succeeds, and every read checks it, so an uninitialized
// range reads nothing.
ProcessMemoryRange::ProcessMemoryRange() : memory_(nullptr), range_() {}

ProcessMemoryRange::~ProcessMemoryRange() = default;

bool ProcessMemoryRange::Initialize(const ProcessMemory* memory,
                                    bool is_64_bit,
                                    VMAddress base,
                                    VMSize size) {
  // Checked in the chosen width: in 32 bits base 0xfffff000 with size 0x1001 ends past 4 GiB and
  // is invalid; on failure neither member changes.
  const CheckedVMAddressRange range(is_64_bit, base, size);
  if (!range.IsValid()) {
    LOG(ERROR) << "invalid range";
    return false;
  }
  memory_ = memory;
  range_ = range;
  return true;
}

bool ProcessMemoryRange::Initialize(const ProcessMemory* memory,
                                    bool is_64_bit) {
  // Base 0 with the width's largest size makes the window [0, max), so the address max itself lies
  // outside it.
  const VMSize max = is_64_bit ? std::numeric_limits<uint64_t>::max()
                               : std::numeric_limits<uint32_t>::max();
  return Initialize(memory, is_64_bit, 0, max);
}

// Copies even an uninitialized other, so it always succeeds; the copy then reads nothing, as other
// does.
bool ProcessMemoryRange::Initialize(const ProcessMemoryRange& other) {
  memory_ = other.memory_;
  range_ = other.range_;
  return true;
}

bool ProcessMemoryRange::RestrictRange(VMAddress base, VMSize size) {
  const CheckedVMAddressRange range(range_.Is64Bit(), base, size);
  // The window only narrows; on failure range_ is left as it was.
  if (!memory_ || !range.IsValid() || !range_.ContainsRange(range)) {
    LOG(ERROR) << "invalid range";
    return false;
  }
  range_ = range;
  return true;
}

bool ProcessMemoryRange::Read(VMAddress address,
                              VMSize size,
                              void* buffer) const {
  // The read is checked as a range in the window's width, so a 32-bit window rejects 0x1fffff000
  // rather than truncating it, and an end that overflows the width is invalid.
  const CheckedVMAddressRange read_range(range_.Is64Bit(), address, size);
  if (!memory_ || !read_range.IsValid() || !range_.ContainsRange(read_range)) {
    LOG(ERROR) << "read out of range";
    return false;
  }
  return memory_->Read(address, size, buffer);
}

bool ProcessMemoryRange::ReadCStringSizeLimited(VMAddress address,
                                                VMSize size,
                                                std::string* string) const {
  // Only the start is checked; the limit is then cut to the window's end, so with window [0x2000,
  // 0x2005) a read at 0x2001 with limit 100 gets size 4 and fails as unterminated if no NUL lies
  // in those bytes.
  if (!memory_ || !range_.ContainsValue(address)) {
    LOG(ERROR) << "read out of range";
    return false;
  }
  size = std::min(size, range_.End() - address);
  return memory_->ReadCStringSizeLimited(address, size, string);
}

}  // namespace wrenfold
