// Copyright 2026 The Wrenfold Authors
//
// A thread's registers as the kernel's ptrace register sets lay them out.
// These records travel unchanged between the ptrace broker and the handler,
// so their byte layout is fixed and asserted below.
//
// The 64-bit and 32-bit sets are not parallel (the kernel orders and names
// the registers differently, and the fxsave images differ past byte 8), so
// each width has its own struct rather than one template over width traits.

#ifndef WRENFOLD_UTIL_LINUX_THREAD_INFO_H_
#define WRENFOLD_UTIL_LINUX_THREAD_INFO_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "protocol/address_types.h"

namespace wrenfold {

// General registers: the kernel's NT_PRSTATUS register set.
union ThreadContext {
  ThreadContext() { memset(this, 0, sizeof(*this)); }

  // The 32-bit x86 layout (struct user_regs_struct of an i386 task).
  struct t32_t {
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
    uint32_t esi;
    uint32_t edi;
    uint32_t ebp;
    uint32_t eax;
    uint32_t xds;
    uint32_t xes;
    uint32_t xfs;
    uint32_t xgs;  // selects the descriptor of the thread's TLS area
    uint32_t orig_eax;
    uint32_t eip;
    uint32_t xcs;
    uint32_t eflags;
    uint32_t esp;
    uint32_t xss;
  } t32;

  // The x86-64 layout (struct user_regs_struct of an x86-64 task).
  struct t64_t {
    uint64_t r15;
    uint64_t r14;
    uint64_t r13;
    uint64_t r12;
    uint64_t rbp;
    uint64_t rbx;
    uint64_t r11;
    uint64_t r10;
    uint64_t r9;
    uint64_t r8;
    uint64_t rax;
    uint64_t rcx;
    uint64_t rdx;
    uint64_t rsi;
    uint64_t rdi;
    uint64_t orig_rax;
    uint64_t rip;
    uint64_t cs;
    uint64_t eflags;
    uint64_t rsp;
    uint64_t ss;
    uint64_t fs_base;  // base of the thread's TLS area
    uint64_t gs_base;
    uint64_t ds;
    uint64_t es;
    uint64_t fs;
    uint64_t gs;
  } t64;
};

static_assert(sizeof(ThreadContext::t32_t) == 68);
static_assert(offsetof(ThreadContext::t32_t, ebx) == 0);
static_assert(offsetof(ThreadContext::t32_t, eax) == 24);
static_assert(offsetof(ThreadContext::t32_t, xgs) == 40);
static_assert(offsetof(ThreadContext::t32_t, orig_eax) == 44);
static_assert(offsetof(ThreadContext::t32_t, eip) == 48);
static_assert(offsetof(ThreadContext::t32_t, esp) == 60);
static_assert(offsetof(ThreadContext::t32_t, xss) == 64);
static_assert(sizeof(ThreadContext::t64_t) == 216);
static_assert(offsetof(ThreadContext::t64_t, rip) == 128);
static_assert(offsetof(ThreadContext::t64_t, rsp) == 152);
static_assert(offsetof(ThreadContext::t64_t, fs_base) == 168);
static_assert(offsetof(ThreadContext::t64_t, gs) == 208);
static_assert(sizeof(ThreadContext) == 216);

// Floating-point and SSE state: one 512-byte fxsave image.
union FloatContext {
  FloatContext() { memset(this, 0, sizeof(*this)); }

  // A 32-bit task's NT_PRXFPREG set (struct user_fxsr_struct).
  struct f32_t {
    struct fxsave_t {
      uint16_t cwd;  // control word
      uint16_t swd;  // status word
      uint16_t twd;  // abridged tag word
      uint16_t fop;  // last opcode
      uint32_t fip;  // last instruction pointer
      uint32_t fcs;  // its code segment
      uint32_t foo;  // last operand pointer
      uint32_t fos;  // its segment
      uint32_t mxcsr;
      uint32_t reserved;
      uint32_t st_space[32];   // 8 x87 registers, 16 bytes each
      uint32_t xmm_space[32];  // 8 XMM registers, 16 bytes each
      uint32_t padding[56];
    } fxsave;
  } f32;

  // An x86-64 task's NT_PRFPREG set (struct user_fpregs_struct).
  struct f64_t {
    struct fxsave_t {
      uint16_t cwd;  // control word
      uint16_t swd;  // status word
      uint16_t ftw;  // abridged tag word
      uint16_t fop;  // last opcode
      uint64_t rip;  // last instruction pointer
      uint64_t rdp;  // last operand pointer
      uint32_t mxcsr;
      uint32_t mxcr_mask;
      uint32_t st_space[32];   // 8 x87 registers, 16 bytes each
      uint32_t xmm_space[64];  // 16 XMM registers, 16 bytes each
      uint32_t padding[24];
    } fxsave;
  } f64;
};

static_assert(offsetof(FloatContext::f32_t::fxsave_t, cwd) == 0);
static_assert(offsetof(FloatContext::f32_t::fxsave_t, twd) == 4);
static_assert(offsetof(FloatContext::f32_t::fxsave_t, fop) == 6);
static_assert(offsetof(FloatContext::f32_t::fxsave_t, fip) == 8);
static_assert(offsetof(FloatContext::f32_t::fxsave_t, fcs) == 12);
static_assert(offsetof(FloatContext::f32_t::fxsave_t, foo) == 16);
static_assert(offsetof(FloatContext::f32_t::fxsave_t, fos) == 20);
static_assert(offsetof(FloatContext::f32_t::fxsave_t, mxcsr) == 24);
static_assert(offsetof(FloatContext::f32_t::fxsave_t, st_space) == 32);
static_assert(offsetof(FloatContext::f32_t::fxsave_t, xmm_space) == 160);
// xmm7 ends at byte 287.
static_assert(offsetof(FloatContext::f32_t::fxsave_t, xmm_space) +
                  sizeof(FloatContext::f32_t::fxsave_t::xmm_space) ==
              288);
static_assert(offsetof(FloatContext::f32_t::fxsave_t, padding) == 288);
static_assert(sizeof(FloatContext::f32_t) == 512);
static_assert(offsetof(FloatContext::f64_t::fxsave_t, rip) == 8);
static_assert(offsetof(FloatContext::f64_t::fxsave_t, rdp) == 16);
static_assert(offsetof(FloatContext::f64_t::fxsave_t, mxcsr) == 24);
static_assert(offsetof(FloatContext::f64_t::fxsave_t, st_space) == 32);
static_assert(offsetof(FloatContext::f64_t::fxsave_t, xmm_space) == 160);
static_assert(offsetof(FloatContext::f64_t::fxsave_t, padding) == 416);
static_assert(sizeof(FloatContext::f64_t) == 512);
static_assert(sizeof(FloatContext) == 512);

// Everything the handler reads about one thread's registers.
struct ThreadInfo {
  ThreadContext thread_context;  // general registers
  FloatContext float_context;    // floating-point and SSE state
  // Base of the thread's TLS area: fs_base for a 64-bit thread, the base of
  // the thread's gs descriptor for a 32-bit one.
  LinuxVMAddress thread_specific_data_address = 0;
};

static_assert(offsetof(ThreadInfo, float_context) == 216);
static_assert(offsetof(ThreadInfo, thread_specific_data_address) == 728);
static_assert(sizeof(ThreadInfo) == 736);
static_assert(std::is_trivially_copyable_v<ThreadInfo>,
              "ThreadInfo is sent as bytes by the ptrace broker");

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_THREAD_INFO_H_
