// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_CONTEXT_CONVERTER_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_CONTEXT_CONVERTER_H_

#include <stdint.h>

#include <vector>

#include "snapshot/cpu_architecture.h"
#include "snapshot/cpu_context.h"

namespace wrenfold {
namespace internal {

// Turns the CPU context record of a minidump thread or exception into a
// CPUContext. The CPUContext points into this object, which therefore can be
// neither copied nor moved.
class MinidumpContextConverter {
 public:
  MinidumpContextConverter();
  MinidumpContextConverter(const MinidumpContextConverter&) = delete;
  MinidumpContextConverter& operator=(const MinidumpContextConverter&) = delete;
  ~MinidumpContextConverter();

  // Converts |minidump_context| as a record of |architecture|. An empty
  // record gives a context of kCPUArchitectureUnknown. A record shorter than
  // its architecture's record, or without its architecture's bit in
  // context_flags, fails (without logging: the caller names what failed).
  // Records of architectures without a known layout are left uninterpreted.
  bool Initialize(CPUArchitecture architecture,
                  const std::vector<uint8_t>& minidump_context);

  const CPUContext* Get() const { return &context_; }

 private:
  union ContextMemory {
    CPUContextX86 x86;
    CPUContextX86_64 x86_64;
    CPUContextARM arm;
    CPUContextARM64 arm64;
    CPUContextMIPS mipsel;
    CPUContextMIPS64 mips64;
    CPUContextRISCV64 riscv64;
  };

  CPUContext context_;
  ContextMemory context_memory_;  // the record context_ points at
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_MINIDUMP_CONTEXT_CONVERTER_H_
