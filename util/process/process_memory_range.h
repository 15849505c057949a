// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_PROCESS_PROCESS_MEMORY_RANGE_H_
#define WRENFOLD_UTIL_PROCESS_PROCESS_MEMORY_RANGE_H_

#include <string>

#include "protocol/address_types.h"
#include "util/numeric/checked_address_range.h"
#include "util/process/process_memory.h"

namespace wrenfold {

// A window of a process's address space, in the width (32 or 64 bits) of the
// object read through it. Every read is checked, in that width, to lie
// inside the window before it reaches the reader, so a parser working
// through a range cannot touch memory outside the object it parses.
//
// A cheap value: copy it to hand a sub-reader a narrower window. It never
// owns the reader. A range whose Initialize() failed reads nothing.
class ProcessMemoryRange {
 public:
  ProcessMemoryRange();
  ProcessMemoryRange(const ProcessMemoryRange&) = default;
  ProcessMemoryRange& operator=(const ProcessMemoryRange&) = default;
  ~ProcessMemoryRange();

  // The window [base, base + size) of |memory|, which must outlive this
  // object. An invalid range in the given width logs "invalid range".
  bool Initialize(const ProcessMemory* memory,
                  bool is_64_bit,
                  VMAddress base,
                  VMSize size);

  // The whole address space of the width. Its very last byte is outside the
  // window, since base 0 plus the largest size is the window's end.
  bool Initialize(const ProcessMemory* memory, bool is_64_bit);

  // A copy of |other|'s reader and window.
  bool Initialize(const ProcessMemoryRange& other);

  bool Is64Bit() const { return range_.Is64Bit(); }
  VMAddress Base() const { return range_.Base(); }
  VMSize Size() const { return range_.Size(); }

  // Narrows the window to [base, base + size), which must be valid in the
  // range's width and inside the current window. Otherwise logs "invalid
  // range" and keeps the window.
  bool RestrictRange(VMAddress base, VMSize size);

  // Reads exactly [address, address + size), which must be valid in the
  // range's width and inside the window ("read out of range" otherwise).
  bool Read(VMAddress address, VMSize size, void* buffer) const;

  // Reads a NUL-terminated string at |address|, which must lie inside the
  // window. The terminator must be found within |size| bytes and before the
  // window's end.
  bool ReadCStringSizeLimited(VMAddress address,
                              VMSize size,
                              std::string* string) const;

 private:
  const ProcessMemory* memory_;  // not owned; null until initialized
  CheckedVMAddressRange range_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_PROCESS_PROCESS_MEMORY_RANGE_H_
