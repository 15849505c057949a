// Copyright 2026 The Wrenfold Authors
//
// The kernel's signal-frame records as a crashed client's signal handler
// receives them: the signal information (siginfo_t) and the user context
// (ucontext_t) with its machine registers and floating-point state, for
// x86-64 and 32-bit x86 clients. They are read from the client's memory as
// plain little-endian data. The records that only differ in width are
// written once over width traits; the register layouts of the two
// architectures differ in more than width and are written out each.

#ifndef WRENFOLD_SNAPSHOT_LINUX_SIGNAL_CONTEXT_H_
#define WRENFOLD_SNAPSHOT_LINUX_SIGNAL_CONTEXT_H_

#include <stddef.h>
#include <stdint.h>

#include "snapshot/cpu_context.h"
#include "protocol/traits.h"

namespace wrenfold {
namespace internal {

// A value passed with a queued signal (union sigval).
template <typename Traits>
union Sigval {
  int32_t sigval;                  // sival_int
  typename Traits::Pointer pointer;  // sival_ptr
};

// The signal information (siginfo_t): the three leading numbers and the
// union of per-signal details. Only the fields read by the handler are
// described; the kernel's record is larger (128 bytes) and the rest is not
// read. Natural alignment places the union at 16 for 64-bit clients (after
// 4 bytes of padding) and at 12 for 32-bit ones.
template <typename Traits>
struct Siginfo {
  using Pointer = typename Traits::Pointer;
  using Long = typename Traits::SignedPointer;

  int32_t signo;  // the signal number
  int32_t err;    // an errno value, normally 0
  int32_t code;   // how the signal was sent (si_code)
  union {
    // SIGILL, SIGFPE, SIGSEGV, SIGBUS, SIGTRAP.
    struct {
      Pointer address;  // the faulting address
    };
    // SIGPOLL.
    struct {
      Long band;   // the poll event
      int32_t fd;  // the descriptor
    };
    // SIGSYS from seccomp.
    struct {
      Pointer call_address;  // the calling instruction
      int32_t syscall;       // the system call number
      uint32_t arch;         // the AUDIT_ARCH_* value of the call
    };
    // kill(), sigqueue() and the other sends from a process.
    struct {
      uint32_t pid;  // the sender's process ID
      uint32_t uid;  // the sender's real user ID
      Sigval<Traits> sigval;  // the value sent with sigqueue()
    };
    // POSIX timers.
    struct {
      int32_t timerid;  // the kernel's timer ID
      int32_t overrun;  // the overrun count
      Sigval<Traits> timer_sigval;  // the timer's value
    };
    // SIGCHLD.
    struct {
      uint32_t child_pid;  // the child's process ID
      uint32_t child_uid;  // its real user ID
      int32_t status;      // exit status or signal
      Long utime;          // user time consumed, in clock ticks
      Long stime;          // system time consumed, in clock ticks
    };
  };
};

static_assert(offsetof(Siginfo<Traits64>, address) == 16);
static_assert(offsetof(Siginfo<Traits64>, fd) == 24);
static_assert(offsetof(Siginfo<Traits64>, arch) == 28);
static_assert(offsetof(Siginfo<Traits64>, uid) == 20);
static_assert(offsetof(Siginfo<Traits64>, sigval) == 24);
static_assert(offsetof(Siginfo<Traits64>, overrun) == 20);
static_assert(offsetof(Siginfo<Traits64>, utime) == 32);
static_assert(sizeof(Siginfo<Traits64>) == 48);
static_assert(offsetof(Siginfo<Traits32>, address) == 12);
static_assert(offsetof(Siginfo<Traits32>, fd) == 16);
static_assert(offsetof(Siginfo<Traits32>, arch) == 20);
static_assert(offsetof(Siginfo<Traits32>, sigval) == 20);
static_assert(offsetof(Siginfo<Traits32>, utime) == 24);
static_assert(sizeof(Siginfo<Traits32>) == 32);

// The general registers of an x86-64 signal frame (struct sigcontext
// without its trailing floating-point pointer and reserved words).
struct SignalThreadContext64 {
  uint64_t r8;
  uint64_t r9;
  uint64_t r10;
  uint64_t r11;
  uint64_t r12;
  uint64_t r13;
  uint64_t r14;
  uint64_t r15;
  uint64_t rdi;
  uint64_t rsi;
  uint64_t rbp;
  uint64_t rbx;
  uint64_t rdx;
  uint64_t rax;
  uint64_t rcx;
  uint64_t rsp;
  uint64_t rip;
  uint64_t eflags;
  uint16_t cs;
  uint16_t gs;
  uint16_t fs;
  uint16_t padding;  // the kernel's ss slot on newer kernels; not read
  uint64_t err;      // the hardware error code of the fault
  uint64_t trapno;   // the trap number of the fault
  uint64_t oldmask;  // the blocked signals before the handler (legacy)
  uint64_t cr2;      // the faulting address of a page fault
};

static_assert(sizeof(SignalThreadContext64) == 184);
static_assert(offsetof(SignalThreadContext64, rdi) == 64);
static_assert(offsetof(SignalThreadContext64, rax) == 104);
static_assert(offsetof(SignalThreadContext64, rsp) == 120);
static_assert(offsetof(SignalThreadContext64, rip) == 128);
static_assert(offsetof(SignalThreadContext64, cs) == 144);
static_assert(offsetof(SignalThreadContext64, fs) == 148);
static_assert(offsetof(SignalThreadContext64, err) == 152);
static_assert(offsetof(SignalThreadContext64, cr2) == 176);

// The general registers of a 32-bit x86 signal frame (the head of struct
// sigcontext of an i386 task).
struct SignalThreadContext32 {
  uint32_t xgs;
  uint32_t xfs;
  uint32_t xes;
  uint32_t xds;
  uint32_t edi;
  uint32_t esi;
  uint32_t ebp;
  uint32_t esp;
  uint32_t ebx;
  uint32_t edx;
  uint32_t ecx;
  uint32_t eax;
  uint32_t trapno;  // the trap number of the fault
  uint32_t err;     // the hardware error code of the fault
  uint32_t eip;
  uint32_t xcs;
  uint32_t eflags;
  uint32_t uesp;  // the user stack pointer at the fault (a copy of esp)
  uint32_t xss;
};

static_assert(sizeof(SignalThreadContext32) == 76);
static_assert(offsetof(SignalThreadContext32, esp) == 28);
static_assert(offsetof(SignalThreadContext32, eax) == 44);
static_assert(offsetof(SignalThreadContext32, eip) == 56);
static_assert(offsetof(SignalThreadContext32, uesp) == 68);
static_assert(offsetof(SignalThreadContext32, xss) == 72);

// The 32-bit floating-point state that fpptr points at (struct _fpstate of
// an i386 task): the FSAVE image, then a status word and a magic that says
// whether the FXSAVE image follows.
struct SignalFloatContext32 {
  // |magic| when only the FSAVE image exists.
  static constexpr uint16_t kMagicFsaveOnly = 0xffff;
  // |magic| when the FXSAVE image follows this record.
  static constexpr uint16_t kMagicFxsaveFollows = 0;

  CPUContextX86::Fsave fsave;  // the x87 state in FSAVE form
  uint16_t status;             // the status word at the time of the fault
  uint16_t magic;              // kMagicFsaveOnly or kMagicFxsaveFollows
};

static_assert(sizeof(SignalFloatContext32) == 112);
static_assert(offsetof(SignalFloatContext32, status) == 108);
static_assert(offsetof(SignalFloatContext32, magic) == 110);

// The machine context (mcontext_t) of an x86-64 signal frame.
struct SignalMContext64 {
  SignalThreadContext64 gprs;  // the general registers
  uint64_t fpptr;  // the 512-byte FXSAVE image, 0 when there is none
  uint64_t reserved[8];  // unused
};

static_assert(sizeof(SignalMContext64) == 256);
static_assert(offsetof(SignalMContext64, fpptr) == 184);

// The machine context (mcontext_t) of a 32-bit x86 signal frame.
struct SignalMContext32 {
  SignalThreadContext32 gprs;  // the general registers
  uint32_t fpptr;    // a SignalFloatContext32, 0 when there is none
  uint32_t oldmask;  // the blocked signals before the handler (legacy)
  uint32_t cr2;      // the faulting address of a page fault
};

static_assert(sizeof(SignalMContext32) == 88);
static_assert(offsetof(SignalMContext32, fpptr) == 76);

// What differs between the two signal frames beyond the pointer width.
template <typename Traits>
struct SignalFrameTraits;

template <>
struct SignalFrameTraits<Traits64> {
  using MContext = SignalMContext64;
  static constexpr size_t kSigmaskSize = 128;  // the C library's sigset_t
};

template <>
struct SignalFrameTraits<Traits32> {
  using MContext = SignalMContext32;
  static constexpr size_t kSigmaskSize = 8;  // the kernel's sigset_t
};

// The alternate signal stack in effect (stack_t).
template <typename Traits>
struct SignalStack {
  typename Traits::Pointer stack_pointer;  // ss_sp, its lowest address
  int32_t flags;                           // ss_flags
  typename Traits::Pointer size;           // ss_size
};

static_assert(sizeof(SignalStack<Traits64>) == 24);
static_assert(offsetof(SignalStack<Traits64>, size) == 16);
static_assert(sizeof(SignalStack<Traits32>) == 12);

// The user context (ucontext_t) a signal handler receives.
template <typename Traits>
struct UContext {
  typename Traits::Pointer flags;  // uc_flags
  typename Traits::Pointer link;   // uc_link, the context to resume
  SignalStack<Traits> stack;       // uc_stack
  typename SignalFrameTraits<Traits>::MContext mcontext;  // the registers
  uint8_t sigmask[SignalFrameTraits<Traits>::kSigmaskSize];  // blocked signals
};

static_assert(sizeof(UContext<Traits64>) == 424);
static_assert(offsetof(UContext<Traits64>, stack) == 16);
static_assert(offsetof(UContext<Traits64>, mcontext) == 40);
static_assert(offsetof(UContext<Traits64>, sigmask) == 296);
static_assert(sizeof(UContext<Traits32>) == 116);
static_assert(offsetof(UContext<Traits32>, stack) == 8);
static_assert(offsetof(UContext<Traits32>, mcontext) == 20);
static_assert(offsetof(UContext<Traits32>, sigmask) == 108);

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_SIGNAL_CONTEXT_H_
