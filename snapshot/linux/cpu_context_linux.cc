// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/cpu_context_linux.h"

#include <string.h>

namespace wrenfold {
namespace internal {

namespace {

// The register images of ptrace and of the snapshot are the same 512 bytes
// in different field names; they are copied as bytes.
static_assert(sizeof(FloatContext::f32_t::fxsave) ==
              sizeof(CPUContextX86::Fxsave));
// The 64-bit pair gets the same check, so each memcpy below, which copies sizeof(context->fxsave)
// bytes, reads exactly one whole ptrace image and never past its end.
static_assert(sizeof(FloatContext::f64_t::fxsave) ==
              sizeof(CPUContextX86_64::Fxsave));

// Neither ptrace's records nor a signal frame supply debug registers to these initializers, so
// every path ends by zeroing all eight and the snapshot shows none set.
void ClearDebugRegisters(CPUContextX86* context) {
  context->dr0 = context->dr1 = context->dr2 = context->dr3 = 0;
  context->dr4 = context->dr5 = context->dr6 = context->dr7 = 0;
}

void ClearDebugRegisters(CPUContextX86_64* context) {
  context->dr0 = context->dr1 = context->dr2 = context->dr3 = 0;
  context->dr4 = context->dr5 = context->dr6 = context->dr7 = 0;
}

// The general and segment registers, from ptrace's record or a signal
// frame's, which name them alike.
template <typename ThreadContext32>
void SetGeneralRegisters(const ThreadContext32& thread_context,
                         CPUContextX86* context) {
  context->eax = thread_context.eax;
  context->ebx = thread_context.ebx;
  context->ecx = thread_context.ecx;
  context->edx = thread_context.edx;
  context->edi = thread_context.edi;
  context->esi = thread_context.esi;
  context->ebp = thread_context.ebp;
  context->esp = thread_context.esp;
  context->eip = thread_context.eip;
  context->eflags = thread_context.eflags;
  // Only the low 16 bits of each x-prefixed field are kept as the selector; for example 0x0000007b
  // becomes 0x007b.
  context->cs = static_cast<uint16_t>(thread_context.xcs);
  context->ds = static_cast<uint16_t>(thread_context.xds);
  context->es = static_cast<uint16_t>(thread_context.xes);
  context->fs = static_cast<uint16_t>(thread_context.xfs);
  context->gs = static_cast<uint16_t>(thread_context.xgs);
  context->ss = static_cast<uint16_t>(thread_context.xss);
}

// Only cs, fs and gs are taken from the record here, and the flags come from the record's field
// named eflags at full width.
template <typename ThreadContext64>
void SetGeneralRegisters(const ThreadContext64& thread_context,
                         CPUContextX86_64* context) {
  context->rax = thread_context.rax;
  context->rbx = thread_context.rbx;
  context->rcx = thread_context.rcx;
  context->rdx = thread_context.rdx;
  context->rdi = thread_context.rdi;
  context->rsi = thread_context.rsi;
  context->rbp = thread_context.rbp;
  context->rsp = thread_context.rsp;
  context->r8 = thread_context.r8;
  context->r9 = thread_context.r9;
  context->r10 = thread_context.r10;
  context->r11 = thread_context.r11;
  context->r12 = thread_context.r12;
  context->r13 = thread_context.r13;
  context->r14 = thread_context.r14;
  context->r15 = thread_context.r15;
  context->rip = thread_context.rip;
  // The source field keeps the 32-bit name but is copied at the record's full width into rflags.
  context->rflags = thread_context.eflags;
  context->cs = static_cast<uint16_t>(thread_context.cs);
  context->fs = static_cast<uint16_t>(thread_context.fs);
  context->gs = static_cast<uint16_t>(thread_context.gs);
}

}  // namespace

// The ptrace path takes the general registers, then the FXSAVE bytes unchanged, then zeroes the
// debug registers. The three steps touch separate fields, so their order does not matter.
void InitializeCPUContextX86(const ThreadContext::t32_t& thread_context,
                             const FloatContext::f32_t& float_context,
                             CPUContextX86* context) {
  SetGeneralRegisters(thread_context, context);
  memcpy(&context->fxsave, &float_context.fxsave, sizeof(context->fxsave));
  ClearDebugRegisters(context);
}

void InitializeCPUContextX86_64(const ThreadContext::t64_t& thread_context,
                                const FloatContext::f64_t& float_context,
                                CPUContextX86_64* context) {
  SetGeneralRegisters(thread_context, context);
  memcpy(&context->fxsave, &float_context.fxsave, sizeof(context->fxsave));
  ClearDebugRegisters(context);
}

// Used on its own when the frame's fpptr is 0. It is also the first step of the FSAVE path and of
// the 32-bit FXSAVE-follows path, which then write over the zeroed image.
void InitializeCPUContextX86_NoFloatingPoint(
    const SignalThreadContext32& thread_context,
    CPUContextX86* context) {
  SetGeneralRegisters(thread_context, context);
  // The FSAVE path relies on this zeroing: mxcsr and the XMM registers, which an FSAVE image
  // lacks, stay zero after the conversion.
  memset(&context->fxsave, 0, sizeof(context->fxsave));
  ClearDebugRegisters(context);
}

void InitializeCPUContextX86(const SignalThreadContext32& thread_context,
                             const SignalFloatContext32& float_context,
                             CPUContextX86* context) {
  // Registers and debug registers are set and the image is zeroed first, so the conversion below
  // writes into a clean FXSAVE image.
  InitializeCPUContextX86_NoFloatingPoint(thread_context, context);
  // The test's tag word 0xfff4 (register 0 valid, register 1 zero, the rest empty) comes out as
  // the abridged tag 0x03: one bit per non-empty register.
  CPUContextX86::FsaveToFxsave(float_context.fsave, &context->fxsave);
}

void InitializeCPUContextX86_64_NoFloatingPoint(
    const SignalThreadContext64& thread_context,
    CPUContextX86_64* context) {
  SetGeneralRegisters(thread_context, context);
  memset(&context->fxsave, 0, sizeof(context->fxsave));
  ClearDebugRegisters(context);
}

// The caller has already read the image from the frame's fpptr. This function only lays it over
// the zeroed context.
void InitializeCPUContextX86_64(const SignalThreadContext64& thread_context,
                                const CPUContextX86_64::Fxsave& fxsave,
                                CPUContextX86_64* context) {
  InitializeCPUContextX86_64_NoFloatingPoint(thread_context, context);
  // The image replaces the zeros written one line earlier. The two records have the same type, so
  // the sizes match exactly.
  memcpy(&context->fxsave, &fxsave, sizeof(context->fxsave));
}

}  // namespace internal
}  // namespace wrenfold
