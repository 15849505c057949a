// Copyright 2026 The Wrenfold Authors
//
// Conversion of a Linux thread's registers into the snapshot's CPU contexts:
// from the records ptrace gives for a stopped thread, and from the machine
// context of a signal frame.

#ifndef WRENFOLD_SNAPSHOT_LINUX_CPU_CONTEXT_LINUX_H_
#define WRENFOLD_SNAPSHOT_LINUX_CPU_CONTEXT_LINUX_H_

#include "snapshot/cpu_context.h"
#include "snapshot/linux/signal_context.h"
#include "util/linux/thread_info.h"

namespace wrenfold {
namespace internal {

// From ptrace's records of a 32-bit thread. The FXSAVE image is copied as
// it is; the debug registers are zero.
void InitializeCPUContextX86(const ThreadContext::t32_t& thread_context,
                             const FloatContext::f32_t& float_context,
                             CPUContextX86* context);

// From ptrace's records of a 64-bit thread. The FXSAVE image is copied as
// it is; the debug registers and the extended state are zero.
void InitializeCPUContextX86_64(const ThreadContext::t64_t& thread_context,
                                const FloatContext::f64_t& float_context,
                                CPUContextX86_64* context);

// From a 32-bit signal frame without floating-point state: the FXSAVE image
// and the debug registers are zero.
void InitializeCPUContextX86_NoFloatingPoint(
    const SignalThreadContext32& thread_context,
    CPUContextX86* context);

// From a 32-bit signal frame whose floating-point state holds only the
// FSAVE image; the FXSAVE image is made from it.
void InitializeCPUContextX86(const SignalThreadContext32& thread_context,
                             const SignalFloatContext32& float_context,
                             CPUContextX86* context);

// From an x86-64 signal frame without floating-point state: the FXSAVE
// image and the debug registers are zero.
void InitializeCPUContextX86_64_NoFloatingPoint(
    const SignalThreadContext64& thread_context,
    CPUContextX86_64* context);

// From an x86-64 signal frame and the FXSAVE image its fpptr points at.
void InitializeCPUContextX86_64(const SignalThreadContext64& thread_context,
                                const CPUContextX86_64::Fxsave& fxsave,
                                CPUContextX86_64* context);

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_CPU_CONTEXT_LINUX_H_
