// Copyright 2026 The Wrenfold Authors

#include "snapshot/cpu_context.h"

#include <string.h>

#include "base/logging.h"

namespace wrenfold {

namespace {

// Full-tag values of one physical x87 register.
enum X87Tag : uint16_t {
  // Each physical register gets one of these two-bit tags in the FSAVE tag word, at bits 2p and
  // 2p+1.
  kX87TagValid = 0,
  kX87TagZero = 1,
  kX87TagSpecial = 2,
  kX87TagEmpty = 3,
};

// Classifies a non-empty register from its exponent, J bit and mantissa, as
// FSAVE would.
X87Tag ClassifyX87Register(const CPUContextX86::X87Register& st) {
  // Bytes 8 and 9 of the 80-bit register hold the sign and the 15-bit exponent, little-endian; the
  // mask drops the sign. Bit 7 of byte 7 is the explicit integer (J) bit.
  const uint16_t exponent = ((st[9] << 8) | st[8]) & 0x7fff;
  const bool j_bit = (st[7] & 0x80) != 0;
  if (exponent == 0x7fff) {
    return kX87TagSpecial;  // infinity or NaN
  }
  if (exponent != 0) {
    return j_bit ? kX87TagValid : kX87TagSpecial;  // unnormal without J
  }
  // With a zero exponent, the register is a true zero only if all eight mantissa bytes are zero.
  for (size_t i = 0; i < 8; ++i) {
    if (st[i] != 0) {
      return kX87TagSpecial;  // denormal
    }
  }
  return kX87TagZero;
}

}  // namespace

// static
uint16_t CPUContextX86::FxsaveToFsaveTagWord(
    uint16_t fsw,
    uint8_t fxsave_tag,
    const CPUContextX86::X87OrMMXRegister st_mm[8]) {
  // TOP is bits 11 to 13 of FSW. st_mm is in stack order, while the tag bits are physical, so
  // physical register p is ST((p - top) mod 8). For top 6, physical 7 is ST(1).
  const unsigned int top = (fsw >> 11) & 7;
  uint16_t fsave_tag = 0;
  for (unsigned int physical = 0; physical < 8; ++physical) {
    X87Tag tag = kX87TagEmpty;
    if (fxsave_tag & (1 << physical)) {
      const unsigned int stack_index = (physical + 8 - top) % 8;
      tag = ClassifyX87Register(st_mm[stack_index].st);
    }
    fsave_tag |= static_cast<uint16_t>(tag << (physical * 2));
  }
  return fsave_tag;
}

// static
uint8_t CPUContextX86::FsaveToFxsaveTagWord(uint16_t fsave_tag) {
  uint8_t fxsave_tag = 0;
  for (unsigned int physical = 0; physical < 8; ++physical) {
    // A physical register is marked in use whenever its full tag is anything but empty (3). A full
    // tag word of 0xFFFF gives 0, and 0x0000 gives 0xFF.
    if (((fsave_tag >> (physical * 2)) & 3) != kX87TagEmpty) {
      fxsave_tag |= static_cast<uint8_t>(1 << physical);
    }
  }
  return fxsave_tag;
}

// static
void CPUContextX86::FxsaveToFsave(const Fxsave& fxsave, Fsave* fsave) {
  fsave->fcw = fxsave.fcw;
  fsave->reserved_1 = 0;
  fsave->fsw = fxsave.fsw;
  fsave->reserved_2 = 0;
  // The tag word is rebuilt from the register contents, so the value of FSW must be set before it
  // can be classified correctly.
  fsave->ftw = FxsaveToFsaveTagWord(fxsave.fsw, fxsave.ftw, fxsave.st_mm);
  fsave->reserved_3 = 0;
  fsave->fpu_ip = fxsave.fpu_ip;
  fsave->fpu_cs = fxsave.fpu_cs;
  fsave->fop = fxsave.fop;
  fsave->fpu_dp = fxsave.fpu_dp;
  fsave->fpu_ds = fxsave.fpu_ds;
  fsave->reserved_4 = 0;
  for (size_t index = 0; index < 8; ++index) {
    memcpy(fsave->st[index], fxsave.st_mm[index].st, sizeof(fsave->st[index]));
  }
}

// static
void CPUContextX86::FsaveToFxsave(const Fsave& fsave, Fxsave* fxsave) {
  fxsave->fcw = fsave.fcw;
  fxsave->fsw = fsave.fsw;
  fxsave->ftw = FsaveToFxsaveTagWord(fsave.ftw);
  fxsave->reserved_1 = 0;
  fxsave->fop = fsave.fop;
  fxsave->fpu_ip = fsave.fpu_ip;
  fxsave->fpu_cs = fsave.fpu_cs;
  fxsave->reserved_2 = 0;
  fxsave->fpu_dp = fsave.fpu_dp;
  fxsave->fpu_ds = fsave.fpu_ds;
  fxsave->reserved_3 = 0;
  // FSAVE carries no SSE state, so MXCSR, its mask and the XMM registers come out zero instead of
  // being filled from elsewhere.
  fxsave->mxcsr = 0;
  fxsave->mxcsr_mask = 0;
  for (size_t index = 0; index < 8; ++index) {
    memcpy(fxsave->st_mm[index].st, fsave.st[index], sizeof(fsave.st[index]));
    memset(fxsave->st_mm[index].st_reserved,
           0,
           sizeof(fxsave->st_mm[index].st_reserved));
  }
  memset(fxsave->xmm, 0, sizeof(fxsave->xmm));
  memset(fxsave->reserved_4, 0, sizeof(fxsave->reserved_4));
  memset(fxsave->available, 0, sizeof(fxsave->available));
}

uint64_t CPUContext::InstructionPointer() const {
  // Only the context pointer that matches |architecture| is dereferenced. MIPS and unknown
  // contexts reach NOTREACHED and return all ones.
  switch (architecture) {
    case kCPUArchitectureX86:
      return x86->eip;
    case kCPUArchitectureX86_64:
      return x86_64->rip;
    case kCPUArchitectureARM:
      return arm->pc;
    case kCPUArchitectureARM64:
      return arm64->pc;
    case kCPUArchitectureRISCV64:
      return riscv64->pc;
    default:
      NOTREACHED();
      return ~0ull;
  }
}

uint64_t CPUContext::StackPointer() const {
  switch (architecture) {
    case kCPUArchitectureX86:
      return x86->esp;
    case kCPUArchitectureX86_64:
      return x86_64->rsp;
    case kCPUArchitectureARM:
      return arm->sp;
    case kCPUArchitectureARM64:
      return arm64->sp;
    case kCPUArchitectureRISCV64:
      return riscv64->regs[1];  // regs starts at x1, so this is x2
    default:
      NOTREACHED();
      return ~0ull;
  }
}

uint64_t CPUContext::ShadowStackPointer() const {
  // Only x86-64 has a shadow stack pointer here; check HasShadowStack first, because any other
  // architecture reaches NOTREACHED.
  switch (architecture) {
    case kCPUArchitectureX86_64:
      return x86_64->xstate.cet_u.ssp;
    default:
      NOTREACHED();
      return ~0ull;
  }
}

bool CPUContext::HasShadowStack() const {
  switch (architecture) {
    case kCPUArchitectureX86:
    case kCPUArchitectureARM:
    case kCPUArchitectureARM64:
      return false;
    case kCPUArchitectureX86_64:
      // A nonzero user CET MSR value counts as shadow stacks being on. MIPS and RISC-V contexts
      // fall to the default case.
      return x86_64->xstate.cet_u.cetmsr != 0;
    default:
      NOTREACHED();
      return false;
  }
}

bool CPUContext::Is64Bit() const {
  // Every named architecture is covered, so only kCPUArchitectureUnknown reaches the default.
  switch (architecture) {
    case kCPUArchitectureX86_64:
    case kCPUArchitectureARM64:
    case kCPUArchitectureMIPS64EL:
    case kCPUArchitectureRISCV64:
      return true;
    case kCPUArchitectureX86:
    case kCPUArchitectureARM:
    case kCPUArchitectureMIPSEL:
      return false;
    default:
      NOTREACHED();
      return false;
  }
}

}  // namespace wrenfold
