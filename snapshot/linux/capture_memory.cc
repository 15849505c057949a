// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/capture_memory.h"

#include "base/logging.h"

namespace wrenfold {
namespace internal {

namespace {

// Offers the readable parts of the window around one register value to the delegate. Values that
// cannot be pointers are dropped before the memory map is consulted.
void MaybeCaptureMemoryAround(CaptureMemory::Delegate* delegate,
                              uint64_t value) {
  // Small numbers such as counters and flags are not treated as pointers. For example, 0x1234 is
  // at or below kMaxSmallValue, so it is skipped.
  if (value <= CaptureMemory::kMaxSmallValue) {
    return;
  }
  // The ceiling comes from the delegate's Is64Bit(), not from the context's architecture. In a
  // 32-bit process, 0xffff0000 exceeds kMaxPointer32 and is skipped.
  const uint64_t max_pointer = delegate->Is64Bit()
                                   ? CaptureMemory::kMaxPointer64
                                   : CaptureMemory::kMaxPointer32;
  if (value > max_pointer) {
    return;
  }
  // Neither end wraps: the value is above kBytesBefore and at least 64 KiB
  // below the end of the address space.
  const CheckedRange<uint64_t, uint64_t> window(
      value - CaptureMemory::kBytesBefore, CaptureMemory::kWindowSize);
  // For value 0x400100 the window runs from 0x400080 to 0x400280. Each readable piece of it is
  // offered separately, and the delegate may decline any of them.
  for (const CheckedRange<uint64_t, uint64_t>& part :
       delegate->GetReadableRanges(window)) {
    delegate->AddNewMemorySnapshot(part);
  }
}

}  // namespace

// static
void CaptureMemory::PointedToByContext(const CPUContext& context,
                                       Delegate* delegate) {
  if (context.architecture == kCPUArchitectureX86_64) {
    const CPUContextX86_64& c = *context.x86_64;
    for (const uint64_t value :
         {c.rip, c.rax, c.rbx, c.rcx, c.rdx, c.rdi, c.rsi, c.rbp, c.r8, c.r9,
          c.r10, c.r11, c.r12, c.r13, c.r14, c.r15}) {
      MaybeCaptureMemoryAround(delegate, value);
    }
  } else if (context.architecture == kCPUArchitectureX86) {
    const CPUContextX86& c = *context.x86;
    // The 32-bit registers widen to uint64_t and go through the same checks.
    for (const uint32_t value :
         {c.eip, c.eax, c.ebx, c.ecx, c.edx, c.edi, c.esi, c.ebp}) {
      MaybeCaptureMemoryAround(delegate, value);
    }
  } else {
    // Only the two x86 architectures are handled.
    NOTREACHED();
  }
}

}  // namespace internal
}  // namespace wrenfold
