// Copyright 2026 The Wrenfold Authors

#include "snapshot/minidump/minidump_context_converter.h"

#include <stddef.h>
#include <string.h>

#include "minidump_format/minidump_format.h"

namespace wrenfold {
namespace internal {

namespace {

// Copies |size| bytes at |offset| of |record| to |destination|. The callers
// have checked the record's size against its layout.
void CopyAt(const std::vector<uint8_t>& record,
            size_t offset,
            void* destination,
            size_t size) {
  // Offsets are relative to the start of the record, and nothing here checks bounds.
  memcpy(destination, record.data() + offset, size);
}

// Going through memcpy allows fields at any offset in the unaligned byte vector.
template <typename T>
T ValueAt(const std::vector<uint8_t>& record, size_t offset) {
  T value;
  CopyAt(record, offset, &value, sizeof(value));
  return value;
}

// Whether |record| is at least |size| bytes long and has |flag| in its
// context_flags, found at |flags_offset|.
bool HasSizeAndFlag(const std::vector<uint8_t>& record,
                    size_t size,
                    uint32_t flag,
                    size_t flags_offset = 0) {
  // The size test is evaluated first, so the context_flags read below always lies inside the
  // record.
  return record.size() >= size &&
         (ValueAt<uint32_t>(record, flags_offset) & flag) != 0;
}

bool ConvertX86(const std::vector<uint8_t>& record, CPUContextX86* context) {
  // The record must hold a whole MinidumpContextX86 and have the x86 bit set in context_flags at
  // offset 0.
  if (!HasSizeAndFlag(record, sizeof(MinidumpContextX86), kMinidumpContextX86)) {
    return false;
  }
  MinidumpContextX86 src;
  // Copying the whole record into an aligned local lets its fields be read by name.
  CopyAt(record, 0, &src, sizeof(src));

  context->eax = src.eax;
  context->ebx = src.ebx;
  context->ecx = src.ecx;
  context->edx = src.edx;
  context->edi = src.edi;
  context->esi = src.esi;
  context->ebp = src.ebp;
  context->esp = src.esp;
  context->eip = src.eip;
  context->eflags = src.eflags;
  // The segment selectors occupy 32-bit slots in the record, and only their low 16 bits are kept.
  context->cs = static_cast<uint16_t>(src.cs);
  context->ds = static_cast<uint16_t>(src.ds);
  context->es = static_cast<uint16_t>(src.es);
  context->fs = static_cast<uint16_t>(src.fs);
  context->gs = static_cast<uint16_t>(src.gs);
  context->ss = static_cast<uint16_t>(src.ss);
  context->dr0 = src.dr0;
  context->dr1 = src.dr1;
  context->dr2 = src.dr2;
  context->dr3 = src.dr3;
  context->dr4 = src.dr6;
  context->dr5 = src.dr7;
  context->dr6 = src.dr6;
  context->dr7 = src.dr7;

  // When both areas are flagged, the extended-register (FXSAVE) image wins. When neither is
  // flagged, fxsave stays all zero from the memset in Initialize.
  if (src.context_flags & kMinidumpContextX86ExtendedRegisters) {
    static_assert(sizeof(src.fxsave) == sizeof(context->fxsave));
    memcpy(&context->fxsave, src.fxsave, sizeof(context->fxsave));
  } else if (src.context_flags & kMinidumpContextX86FloatingPoint) {
    // The record's legacy area is the 108-byte FSAVE memory image.
    static_assert(sizeof(src.fsave) == sizeof(CPUContextX86::Fsave));
    CPUContextX86::Fsave fsave;
    memcpy(&fsave, &src.fsave, sizeof(fsave));
    // The FSAVE image is converted to FXSAVE form because the CPU context keeps only the FXSAVE
    // layout.
    CPUContextX86::FsaveToFxsave(fsave, &context->fxsave);
  }
  return true;
}

bool ConvertX86_64(const std::vector<uint8_t>& record,
                   CPUContextX86_64* context) {
  // context_flags is not at offset 0 in this layout, so its offset is passed in.
  if (!HasSizeAndFlag(record,
                      sizeof(MinidumpContextAMD64),
                      kMinidumpContextAMD64,
                      offsetof(MinidumpContextAMD64, context_flags))) {
    return false;
  }
  // A local copy: the byte vector gives no 16-byte alignment.
  MinidumpContextAMD64 src;
  CopyAt(record, 0, &src, sizeof(src));

  context->rax = src.rax;
  context->rbx = src.rbx;
  context->rcx = src.rcx;
  context->rdx = src.rdx;
  context->rdi = src.rdi;
  context->rsi = src.rsi;
  context->rbp = src.rbp;
  context->rsp = src.rsp;
  context->r8 = src.r8;
  context->r9 = src.r9;
  context->r10 = src.r10;
  context->r11 = src.r11;
  context->r12 = src.r12;
  context->r13 = src.r13;
  context->r14 = src.r14;
  context->r15 = src.r15;
  context->rip = src.rip;
  context->rflags = src.eflags;
  context->cs = src.cs;
  context->fs = src.fs;
  context->gs = src.gs;
  context->dr0 = src.dr0;
  context->dr1 = src.dr1;
  context->dr2 = src.dr2;
  context->dr3 = src.dr3;
  context->dr4 = src.dr6;
  context->dr5 = src.dr7;
  context->dr6 = src.dr6;
  context->dr7 = src.dr7;
  static_assert(sizeof(src.fxsave) == sizeof(context->fxsave));
  memcpy(&context->fxsave, src.fxsave, sizeof(context->fxsave));
  return true;
}

// Layout: context_flags, r0..r10, fp, ip, sp, lr, pc, cpsr (all 32-bit),
// fpscr (64-bit), vfp d0..d31, 8 extra words.
bool ConvertARM(const std::vector<uint8_t>& record, CPUContextARM* context) {
  if (!HasSizeAndFlag(record, kMinidumpContextARMSize, kMinidumpContextARM)) {
    return false;
  }
  // The registers r0..r10 take the 44 bytes after the 4-byte flags, ending at 48 where fp begins.
  CopyAt(record, 4, context->regs, sizeof(context->regs));
  context->fp = ValueAt<uint32_t>(record, 48);
  context->ip = ValueAt<uint32_t>(record, 52);
  context->sp = ValueAt<uint32_t>(record, 56);
  context->lr = ValueAt<uint32_t>(record, 60);
  context->pc = ValueAt<uint32_t>(record, 64);
  context->cpsr = ValueAt<uint32_t>(record, 68);
  // fpscr occupies 64 bits in the record, and only its low 32 bits are kept.
  context->vfp_regs.fpscr = static_cast<uint32_t>(ValueAt<uint64_t>(record, 72));
  // The registers d0..d31 start at 80, just after the 8-byte fpscr at 72.
  CopyAt(record, 80, context->vfp_regs.vfp, sizeof(context->vfp_regs.vfp));
  // The flag is set unconditionally because a record that passed the size check always contains
  // the VFP area.
  context->have_vfp_regs = true;
  return true;
}

// Layout: context_flags, cpsr (32-bit), x0..x28, fp, lr, sp, pc (64-bit),
// fpsr, fpcr (32-bit), v0..v31 (128-bit), debug registers.
bool ConvertARM64(const std::vector<uint8_t>& record,
                  CPUContextARM64* context) {
  if (!HasSizeAndFlag(
          record, kMinidumpContextARM64Size, kMinidumpContextARM64)) {
    return false;
  }
  context->spsr = ValueAt<uint32_t>(record, 4);
  // 8 + 31 * 8 = 256, which is where sp starts.
  CopyAt(record, 8, context->regs, sizeof(context->regs));  // x0..x30
  context->sp = ValueAt<uint64_t>(record, 256);
  context->pc = ValueAt<uint64_t>(record, 264);
  context->fpsr = ValueAt<uint32_t>(record, 272);
  context->fpcr = ValueAt<uint32_t>(record, 276);
  // The vector registers start at 280, after the two 32-bit words fpsr at 272 and fpcr at 276.
  CopyAt(record, 280, context->fpsimd, sizeof(context->fpsimd));
  return true;
}

// Layout: context_flags and padding, r0..r31, mdhi, mdlo (64-bit), hi[3],
// lo[3], dsp_control and padding (32-bit), epc, badvaddr (64-bit), status,
// cause (32-bit), f0..f31 (64-bit), fpcsr, fir (32-bit).
bool ConvertMIPS(const std::vector<uint8_t>& record, CPUContextMIPS* context) {
  if (!HasSizeAndFlag(record, kMinidumpContextMIPSSize, kMinidumpContextMIPS)) {
    return false;
  }
  // The 32 registers are 64 bits each and start at 8, after the flags and padding; they end at 8 +
  // 256 = 264.
  CopyAt(record, 8, context->regs, sizeof(context->regs));
  // The 32-bit context keeps only the low half of each 64-bit field.
  context->mdhi = static_cast<uint32_t>(ValueAt<uint64_t>(record, 264));
  context->mdlo = static_cast<uint32_t>(ValueAt<uint64_t>(record, 272));
  CopyAt(record, 280, context->hi, sizeof(context->hi));
  // hi[3] is three 32-bit words at 280, so lo starts at 280 + 12 = 292, and dsp_control at 292 +
  // 12 = 304.
  CopyAt(record, 292, context->lo, sizeof(context->lo));
  context->dsp_control = ValueAt<uint32_t>(record, 304);
  // dsp_control's 4 bytes of padding push epc to 312, and it is truncated to 32 bits like mdhi.
  context->cp0_epc = static_cast<uint32_t>(ValueAt<uint64_t>(record, 312));
  context->cp0_badvaddr = static_cast<uint32_t>(ValueAt<uint64_t>(record, 320));
  context->cp0_status = ValueAt<uint32_t>(record, 328);
  context->cp0_cause = ValueAt<uint32_t>(record, 332);
  // The 32 64-bit floating-point registers run from 336 to 336 + 256 = 592, where fpcsr begins.
  CopyAt(record, 336, &context->fpregs, sizeof(context->fpregs));
  context->fpcsr = ValueAt<uint32_t>(record, 592);
  context->fir = ValueAt<uint32_t>(record, 596);
  return true;
}

// Layout: context_flags (64-bit), r0..r31, mdhi, mdlo, hi[3], lo[3],
// dsp_control, epc, badvaddr, status, cause, f0..f31, fpcsr, fir (64-bit).
bool ConvertMIPS64(const std::vector<uint8_t>& record,
                   CPUContextMIPS64* context) {
  if (!HasSizeAndFlag(
          record, kMinidumpContextMIPS64Size, kMinidumpContextMIPS64)) {
    return false;
  }
  CopyAt(record, 8, context->regs, sizeof(context->regs));
  context->mdhi = ValueAt<uint64_t>(record, 264);
  context->mdlo = ValueAt<uint64_t>(record, 272);
  // Here hi[3] and lo[3] are 64-bit, so each takes 24 bytes: 280 + 24 = 304, and 304 + 24 = 328.
  CopyAt(record, 280, context->hi, sizeof(context->hi));
  CopyAt(record, 304, context->lo, sizeof(context->lo));
  context->dsp_control = ValueAt<uint64_t>(record, 328);
  context->cp0_epc = ValueAt<uint64_t>(record, 336);
  context->cp0_badvaddr = ValueAt<uint64_t>(record, 344);
  context->cp0_status = ValueAt<uint64_t>(record, 352);
  context->cp0_cause = ValueAt<uint64_t>(record, 360);
  // 368 + 32 * 8 = 624 gives fpcsr's offset, and fir follows 8 bytes later at 632.
  CopyAt(record, 368, &context->fpregs, sizeof(context->fpregs));
  context->fpcsr = ValueAt<uint64_t>(record, 624);
  context->fir = ValueAt<uint64_t>(record, 632);
  return true;
}

// Layout: context_flags, version (32-bit), pc, x1..x31, f0..f31 (64-bit),
// fcsr (32-bit) and padding.
bool ConvertRISCV64(const std::vector<uint8_t>& record,
                    CPUContextRISCV64* context) {
  if (!HasSizeAndFlag(
          record, kMinidumpContextRISCV64Size, kMinidumpContextRISCV64)) {
    return false;
  }
  // pc sits at 8, after context_flags and version, each 32-bit.
  context->pc = ValueAt<uint64_t>(record, 8);
  // x1..x31 take 31 * 8 = 248 bytes from 16, ending at 264, where f0..f31 start. Those take 256
  // bytes, so fcsr is at 520.
  CopyAt(record, 16, context->regs, sizeof(context->regs));
  CopyAt(record, 264, context->fpregs, sizeof(context->fpregs));
  context->fcsr = ValueAt<uint32_t>(record, 520);
  return true;
}

}  // namespace

// Pointing at the union from the start means Get() never returns a context with a null register
// pointer, even before Initialize.
MinidumpContextConverter::MinidumpContextConverter() : context_() {
  memset(&context_memory_, 0, sizeof(context_memory_));
  context_.architecture = kCPUArchitectureUnknown;
  context_.x86 = &context_memory_.x86;
}

MinidumpContextConverter::~MinidumpContextConverter() = default;

bool MinidumpContextConverter::Initialize(
    CPUArchitecture architecture,
    const std::vector<uint8_t>& minidump_context) {
  // Clearing the union on every call drops registers left by a previous call, so fields a
  // converter does not fill read as zero.
  memset(&context_memory_, 0, sizeof(context_memory_));
  // An empty record still succeeds, and leaves the context with kCPUArchitectureUnknown rather
  // than |architecture|.
  if (minidump_context.empty()) {
    context_.architecture = kCPUArchitectureUnknown;
    return true;
  }
  // The architecture is recorded before conversion, so on a failed conversion it still names
  // |architecture| and the registers are only partly filled.
  context_.architecture = architecture;
  switch (architecture) {
    case kCPUArchitectureX86:
      context_.x86 = &context_memory_.x86;
      return ConvertX86(minidump_context, context_.x86);
    case kCPUArchitectureX86_64:
      context_.x86_64 = &context_memory_.x86_64;
      return ConvertX86_64(minidump_context, context_.x86_64);
    case kCPUArchitectureARM:
      context_.arm = &context_memory_.arm;
      return ConvertARM(minidump_context, context_.arm);
    case kCPUArchitectureARM64:
      context_.arm64 = &context_memory_.arm64;
      return ConvertARM64(minidump_context, context_.arm64);
    case kCPUArchitectureMIPSEL:
      context_.mipsel = &context_memory_.mipsel;
      return ConvertMIPS(minidump_context, context_.mipsel);
    case kCPUArchitectureMIPS64EL:
      context_.mips64 = &context_memory_.mips64;
      return ConvertMIPS64(minidump_context, context_.mips64);
    case kCPUArchitectureRISCV64:
      context_.riscv64 = &context_memory_.riscv64;
      return ConvertRISCV64(minidump_context, context_.riscv64);
    // The architecture is still set to |architecture|, and the cleared union leaves all register
    // values zero.
    default:
      // Nothing to interpret the record by.
      return true;
  }
}

}  // namespace internal
}  // namespace wrenfold
