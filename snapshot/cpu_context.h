// Copyright 2026 The Wrenfold Authors
//
// Register contexts of the threads and the exception of a snapshot, one
// record per processor family, and the CPUContext that points at one of them.

#ifndef WRENFOLD_SNAPSHOT_CPU_CONTEXT_H_
#define WRENFOLD_SNAPSHOT_CPU_CONTEXT_H_

#include <stddef.h>
#include <stdint.h>

#include "snapshot/cpu_architecture.h"

namespace wrenfold {

// The register state of a 32-bit x86 thread.
struct CPUContextX86 {
  // One 80-bit x87 register as stored by FSAVE/FXSAVE.
  using X87Register = uint8_t[10];

  // One 16-byte FXSAVE slot: an x87 register or, in MMX mode, its low 8 bytes.
  union X87OrMMXRegister {
    struct {
      X87Register st;          // the 80-bit x87 value
      uint8_t st_reserved[6];  // unused by FXSAVE
    };
    struct {
      uint8_t mm_value[8];     // the 64-bit MMX value
      uint8_t mm_reserved[8];  // unused by FXSAVE
    };
  };
  static_assert(sizeof(X87OrMMXRegister) == 16);

  using XMMRegister = uint8_t[16];

  // The 512-byte FXSAVE memory image in its 32-bit form.
  struct Fxsave {
    uint16_t fcw;                   // FPU control word
    uint16_t fsw;                   // FPU status word
    uint8_t ftw;                    // abridged tag, one bit per register
    uint8_t reserved_1;             // zero
    uint16_t fop;                   // last FPU opcode
    uint32_t fpu_ip;                // last FPU instruction pointer offset
    uint16_t fpu_cs;                // last FPU instruction pointer selector
    uint16_t reserved_2;            // zero
    uint32_t fpu_dp;                // last FPU operand pointer offset
    uint16_t fpu_ds;                // last FPU operand pointer selector
    uint16_t reserved_3;            // zero
    uint32_t mxcsr;                 // SSE control and status
    uint32_t mxcsr_mask;            // writable bits of mxcsr
    X87OrMMXRegister st_mm[8];      // ST(0)..ST(7), relative to the top
    XMMRegister xmm[8];             // XMM0..XMM7
    uint8_t reserved_4[176];        // unused
    uint8_t available[48];          // free for software use
  };
  static_assert(sizeof(Fxsave) == 512);
  static_assert(offsetof(Fxsave, fpu_ip) == 8);
  static_assert(offsetof(Fxsave, fpu_dp) == 16);
  static_assert(offsetof(Fxsave, mxcsr) == 24);
  static_assert(offsetof(Fxsave, st_mm) == 32);
  static_assert(offsetof(Fxsave, xmm) == 160);
  static_assert(offsetof(Fxsave, reserved_4) == 288);
  static_assert(offsetof(Fxsave, available) == 464);

  // The 108-byte FSAVE memory image (32-bit protected mode form).
  struct Fsave {
    uint16_t fcw;         // FPU control word
    uint16_t reserved_1;  // zero
    uint16_t fsw;         // FPU status word
    uint16_t reserved_2;  // zero
    uint16_t ftw;         // full tag word, two bits per physical register
    uint16_t reserved_3;  // zero
    uint32_t fpu_ip;      // last FPU instruction pointer offset
    uint16_t fpu_cs;      // last FPU instruction pointer selector
    uint16_t fop;         // last FPU opcode
    uint32_t fpu_dp;      // last FPU operand pointer offset
    uint16_t fpu_ds;      // last FPU operand pointer selector
    uint16_t reserved_4;  // zero
    X87Register st[8];    // ST(0)..ST(7), relative to the top
  };
  static_assert(sizeof(Fsave) == 108);
  static_assert(offsetof(Fsave, ftw) == 8);
  static_assert(offsetof(Fsave, fpu_ip) == 12);
  static_assert(offsetof(Fsave, fop) == 18);
  static_assert(offsetof(Fsave, fpu_dp) == 20);
  static_assert(offsetof(Fsave, st) == 28);

  // The full tag word (two bits per physical register: 0 valid, 1 zero,
  // 2 special, 3 empty) that FSAVE would store, derived from FXSAVE's
  // abridged tag and the register contents. |st_mm| is in stack order, so
  // physical register i is st_mm[(i - top) mod 8], top taken from |fsw|.
  static uint16_t FxsaveToFsaveTagWord(uint16_t fsw,
                                       uint8_t fxsave_tag,
                                       const X87OrMMXRegister st_mm[8]);

  // The abridged tag: bit i set exactly when register i is not empty.
  static uint8_t FsaveToFxsaveTagWord(uint16_t fsave_tag);

  // Converts the x87 part of |fxsave|; the reserved fields become zero.
  static void FxsaveToFsave(const Fxsave& fxsave, Fsave* fsave);

  // Converts |fsave| into an FXSAVE image whose SSE state is all zero.
  static void FsaveToFxsave(const Fsave& fsave, Fxsave* fxsave);

  uint32_t eax;
  uint32_t ebx;
  uint32_t ecx;
  uint32_t edx;
  uint32_t edi;
  uint32_t esi;
  uint32_t ebp;
  uint32_t esp;
  uint32_t eip;
  uint32_t eflags;
  uint16_t cs;
  uint16_t ds;
  uint16_t es;
  uint16_t fs;
  uint16_t gs;
  uint16_t ss;
  Fxsave fxsave;
  uint32_t dr0;
  uint32_t dr1;
  uint32_t dr2;
  uint32_t dr3;
  uint32_t dr4;  // obsolete, normally an alias of dr6
  uint32_t dr5;  // obsolete, normally an alias of dr7
  uint32_t dr6;
  uint32_t dr7;
};

// The register state of a 64-bit x86 thread.
struct CPUContextX86_64 {
  using X87OrMMXRegister = CPUContextX86::X87OrMMXRegister;
  using XMMRegister = CPUContextX86::XMMRegister;

  // The 512-byte FXSAVE memory image in its 64-bit form.
  struct Fxsave {
    uint16_t fcw;         // FPU control word
    uint16_t fsw;         // FPU status word
    uint8_t ftw;          // abridged tag, one bit per register
    uint8_t reserved_1;   // zero
    uint16_t fop;         // last FPU opcode
    union {
      // The pointers as a 32-bit FXSAVE stores them.
      struct {
        uint32_t fpu_ip;      // last FPU instruction pointer offset
        uint16_t fpu_cs;      // its selector
        uint16_t reserved_2;  // zero
        uint32_t fpu_dp;      // last FPU operand pointer offset
        uint16_t fpu_ds;      // its selector
        uint16_t reserved_3;  // zero
      };
      // The pointers as FXSAVE64 stores them.
      struct {
        uint64_t fpu_ip_64;  // last FPU instruction pointer
        uint64_t fpu_dp_64;  // last FPU operand pointer
      };
    };
    uint32_t mxcsr;               // SSE control and status
    uint32_t mxcsr_mask;          // writable bits of mxcsr
    X87OrMMXRegister st_mm[8];    // ST(0)..ST(7), relative to the top
    XMMRegister xmm[16];          // XMM0..XMM15
    uint8_t reserved_4[48];       // unused
    uint8_t available[48];        // free for software use
  };
  static_assert(sizeof(Fxsave) == 512);
  static_assert(offsetof(Fxsave, fpu_ip_64) == 8);
  static_assert(offsetof(Fxsave, fpu_dp_64) == 16);
  static_assert(offsetof(Fxsave, mxcsr) == 24);
  static_assert(offsetof(Fxsave, st_mm) == 32);
  static_assert(offsetof(Fxsave, xmm) == 160);
  static_assert(offsetof(Fxsave, reserved_4) == 416);
  static_assert(offsetof(Fxsave, available) == 464);

  uint64_t rax;
  uint64_t rbx;
  uint64_t rcx;
  uint64_t rdx;
  uint64_t rdi;
  uint64_t rsi;
  uint64_t rbp;
  uint64_t rsp;
  uint64_t r8;
  uint64_t r9;
  uint64_t r10;
  uint64_t r11;
  uint64_t r12;
  uint64_t r13;
  uint64_t r14;
  uint64_t r15;
  uint64_t rip;
  uint64_t rflags;
  uint16_t cs;
  uint16_t fs;
  uint16_t gs;
  Fxsave fxsave;
  uint64_t dr0;
  uint64_t dr1;
  uint64_t dr2;
  uint64_t dr3;
  uint64_t dr4;  // obsolete, normally an alias of dr6
  uint64_t dr5;  // obsolete, normally an alias of dr7
  uint64_t dr6;
  uint64_t dr7;

  // Extended state beyond FXSAVE.
  struct {
    uint64_t enabled_features;  // XCR0-style mask of the features present
    struct {
      uint64_t cetmsr;  // user CET control; non-zero when shadow stacks are on
      uint64_t ssp;     // shadow stack pointer
    } cet_u;
  } xstate;
};

// The register state of a 32-bit ARM thread.
struct CPUContextARM {
  uint32_t regs[11];  // r0..r10
  uint32_t fp;        // r11
  uint32_t ip;        // r12
  uint32_t sp;        // r13
  uint32_t lr;        // r14
  uint32_t pc;        // r15
  uint32_t cpsr;      // current program status

  // The legacy FPA floating-point state.
  struct {
    // One 96-bit FPA register.
    struct fp_reg {
      uint32_t sign1 : 1;
      uint32_t unused : 15;
      uint32_t sign2 : 1;
      uint32_t exponent : 14;
      uint32_t j : 1;
      uint32_t mantissa1 : 31;
      uint32_t mantissa0 : 32;
    } fpregs[8];
    uint32_t fpsr : 32;  // status
    uint32_t fpcr : 32;  // control
    uint8_t type[8];     // register types
    uint32_t init_flag;  // whether the FPA state was initialised
  } fpa_regs;

  // The VFP floating-point state.
  struct {
    uint64_t vfp[32];  // d0..d31
    uint32_t fpscr;    // status and control
  } vfp_regs;

  bool have_fpa_regs;  // fpa_regs holds data
  bool have_vfp_regs;  // vfp_regs holds data
};
static_assert(sizeof(CPUContextARM::fpa_regs.fpregs[0]) == 12);

// The register state of a 64-bit ARM thread.
struct CPUContextARM64 {
  uint64_t regs[31];  // x0..x30
  uint64_t sp;
  uint64_t pc;
  uint32_t spsr;  // saved program status
  struct {
    uint64_t lo;
    uint64_t hi;
  } fpsimd[32];   // v0..v31
  uint32_t fpsr;  // floating-point status
  uint32_t fpcr;  // floating-point control
};

// The register state of a 32-bit little-endian MIPS thread.
struct CPUContextMIPS {
  uint64_t regs[32];
  uint32_t mdlo;
  uint32_t mdhi;
  uint32_t cp0_epc;
  uint32_t cp0_badvaddr;
  uint32_t cp0_status;
  uint32_t cp0_cause;
  uint32_t hi[3];  // DSP accumulators 1..3
  uint32_t lo[3];
  uint32_t dsp_control;
  union {
    double dregs[32];
    struct {
      float _fp_fregs;
      uint32_t _fp_pad;
    } fregs[32];
  } fpregs;
  uint32_t fpcsr;  // floating-point control and status
  uint32_t fir;    // floating-point implementation
};

// The register state of a 64-bit little-endian MIPS thread.
struct CPUContextMIPS64 {
  uint64_t regs[32];
  uint64_t mdlo;
  uint64_t mdhi;
  uint64_t cp0_epc;
  uint64_t cp0_badvaddr;
  uint64_t cp0_status;
  uint64_t cp0_cause;
  uint64_t hi[3];  // DSP accumulators 1..3
  uint64_t lo[3];
  uint64_t dsp_control;
  union {
    double dregs[32];
    struct {
      float _fp_fregs;
      uint32_t _fp_pad;
    } fregs[32];
  } fpregs;
  uint64_t fpcsr;  // floating-point control and status
  uint64_t fir;    // floating-point implementation
};

// The register state of a 64-bit RISC-V thread.
struct CPUContextRISCV64 {
  uint64_t pc;
  uint64_t regs[31];    // x1..x31
  uint64_t fpregs[32];  // f0..f31
  uint32_t fcsr;        // floating-point control and status
};

// One thread's (or the exception's) registers: the architecture and a
// non-owning pointer to the record of that architecture. The record belongs
// to the snapshot object that owns this CPUContext.
struct CPUContext {
  // The program counter.
  uint64_t InstructionPointer() const;

  // The stack pointer.
  uint64_t StackPointer() const;

  // The shadow stack pointer; only x86-64 has one.
  uint64_t ShadowStackPointer() const;

  // Whether the thread ran with a shadow stack.
  bool HasShadowStack() const;

  // Whether the context is of a 64-bit architecture.
  bool Is64Bit() const;

  // Asking any of these for a value the architecture does not have is a
  // programming error and fails a check.

  CPUArchitecture architecture;
  union {
    CPUContextX86* x86;
    CPUContextX86_64* x86_64;
    CPUContextARM* arm;
    CPUContextARM64* arm64;
    CPUContextMIPS* mipsel;
    CPUContextMIPS64* mips64;
    CPUContextRISCV64* riscv64;
  };
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_CPU_CONTEXT_H_
