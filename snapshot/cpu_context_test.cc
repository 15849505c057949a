// Copyright 2026 The Wrenfold Authors

#include "snapshot/cpu_context.h"

#include <string.h>

#include <optional>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

using X87OrMMXRegister = CPUContextX86::X87OrMMXRegister;

// Builds an 80-bit x87 register from its 64-bit mantissa (bit 63 is the J
// bit) and its 16-bit sign+exponent.
void SetX87Register(X87OrMMXRegister* reg, uint64_t mantissa, uint16_t exponent) {
  // Clearing all 16 bytes first leaves st_reserved, and so the upper half of the MMX view, at
  // zero. The mantissa fills bytes 0..7 and the sign+exponent fills bytes 8..9, in host byte
  // order.
  memset(reg, 0, sizeof(*reg));
  memcpy(&reg->st[0], &mantissa, 8);
  memcpy(&reg->st[8], &exponent, 2);
}

// Bit 63, the explicit integer (J) bit of the mantissa. Set with exponent 0x3fff it gives a valid
// tag; clear with exponent 1 it gives special.
constexpr uint64_t kJBit = 0x8000000000000000ull;

// One row of the tag-word table. At most one stack slot gets a value and every other slot stays
// zero, so any other register the abridged tag marks as in use is tagged zero (1).
struct TagWordCase {
  const char* what;
  unsigned int top;       // top of stack, goes into fsw bits 11-13
  uint8_t abridged_tag;   // one bit per physical register
  int stack_slot;         // st_mm entry that gets the value, or -1
  uint64_t mantissa;      // value placed in that slot
  uint16_t exponent;
  uint16_t expected;      // full tag word
};

// Tag bits 2i..2i+1 belong to physical register i. In the last case, top 2 and abridged bit 1
// select physical register 1, whose value is in st_mm[(1 - 2) mod 8] = st_mm[7]. A normal value
// there is valid (00), so bits 2..3 clear and the result is 0xfff3.
TEST(CPUContextX86, FxsaveToFsaveTagWord) {
  const TagWordCase kCases[] = {
      {"all empty", 0, 0x00, -1, 0, 0, 0xffff},
      // Physical register 7 with top 7 is ST(0), the first slot; it is zero.
      {"top 7, register 7 zero", 7, 0x80, 0, 0, 0, 0x7fff},
      {"valid normal", 0, 0x01, 0, kJBit | 1, 0x3fff, 0xfffc},
      {"negative valid normal", 0, 0x01, 0, kJBit, 0xbfff, 0xfffc},
      {"infinity", 0, 0x01, 0, kJBit, 0x7fff, 0xfffe},
      {"NaN with sign", 0, 0x01, 0, kJBit | 5, 0xffff, 0xfffe},
      {"unnormal (J clear)", 0, 0x01, 0, 1, 0x0001, 0xfffe},
      {"denormal", 0, 0x01, 0, 1, 0, 0xfffe},
      {"pseudo-denormal (J set, exponent 0)", 0, 0x01, 0, kJBit, 0, 0xfffe},
      {"zero with sign", 0, 0x01, 0, 0, 0x8000, 0xfffd},
      // Top 2: physical register 2 is ST(0), physical 3 is ST(1).
      {"top 2, register 2 from slot 0", 2, 0x04, 0, kJBit, 0x4000, 0xffcf},
      {"top 2, register 3 from slot 1 (zero)", 2, 0x08, 0, kJBit, 0x4000,
       0xff7f},
      {"top 2, register 1 from slot 7", 2, 0x02, 7, kJBit, 0x4000, 0xfff3},
  };
  for (const TagWordCase& test : kCases) {
    SCOPED_TRACE(test.what);
    X87OrMMXRegister st_mm[8];
    memset(st_mm, 0, sizeof(st_mm));
    if (test.stack_slot >= 0) {
      SetX87Register(&st_mm[test.stack_slot], test.mantissa, test.exponent);
    }
    // Other status bits must not disturb the top-of-stack field.
    const uint16_t fsw = static_cast<uint16_t>((test.top << 11) | 0xc7ff);
    // 0xc7ff sets every status bit except 11..13, so reading top from any other bits would pick
    // the wrong slot in the top-2 and top-7 cases.
    EXPECT_EQ(CPUContextX86::FxsaveToFsaveTagWord(fsw, test.abridged_tag, st_mm),
              test.expected);
  }
}

// Only tag 3 (empty) clears the abridged bit; valid, zero and special all set it. So 0x3ffc, with
// registers 0 and 7 valid and the rest empty, gives 0x81.
TEST(CPUContextX86, FsaveToFxsaveTagWord) {
  const struct {
    uint16_t full;
    uint8_t abridged;
  } kCases[] = {
      {0xffff, 0x00}, {0x0000, 0xff}, {0x5555, 0xff}, {0xaaaa, 0xff},
      {0x7fff, 0x80}, {0xbfff, 0x80}, {0xfffc, 0x01}, {0xff3f, 0x08},
      {0x3ffc, 0x81},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.full);
    EXPECT_EQ(CPUContextX86::FsaveToFxsaveTagWord(test.full), test.abridged);
  }
}

// With top 6, physical register 6 is st_mm[0] (a normal value, valid) and physical register 7 is
// st_mm[1] (zero, tag 1). These are the two registers that ftw 0xc0 marks in use.
TEST(CPUContextX86, FxsaveToFsaveAndBack) {
  CPUContextX86::Fxsave fxsave;
  // The 0xa5 fill reaches every reserved, available and XMM byte, so the zero checks below show
  // that the conversions write those fields.
  memset(&fxsave, 0xa5, sizeof(fxsave));  // garbage in every reserved byte
  fxsave.fcw = 0x037f;
  fxsave.fsw = 6 << 11;  // top 6
  fxsave.ftw = 0xc0;     // physical 6 = ST(0) valid, physical 7 = ST(1) zero
  fxsave.fop = 0x1234;
  fxsave.fpu_ip = 0x11223344;
  fxsave.fpu_cs = 0x0023;
  fxsave.fpu_dp = 0x55667788;
  fxsave.fpu_ds = 0x002b;
  for (size_t i = 0; i < 8; ++i) {
    // Each slot gets its own mantissa and exponent, so a copy that shifted slots by top would not
    // match.
    SetX87Register(&fxsave.st_mm[i], kJBit | (i + 1), static_cast<uint16_t>(0x4000 + i));
  }
  SetX87Register(&fxsave.st_mm[1], 0, 0);
  // Garbage in the reserved bytes of the zero register: its tag must come from the 10 value bytes
  // alone, and the way back must write zeros there.
  memset(fxsave.st_mm[1].st_reserved, 0xa5, sizeof(fxsave.st_mm[1].st_reserved));

  CPUContextX86::Fsave fsave;
  memset(&fsave, 0x5a, sizeof(fsave));
  CPUContextX86::FxsaveToFsave(fxsave, &fsave);
  EXPECT_EQ(fsave.fcw, fxsave.fcw);
  EXPECT_EQ(fsave.fsw, fxsave.fsw);
  // Bits 12..13 (physical 6) are 00 for valid and bits 14..15 (physical 7) are 01 for zero. The
  // six empty registers fill the low 12 bits with ones.
  EXPECT_EQ(fsave.ftw, 0x4fff);  // register 7 zero, register 6 valid
  EXPECT_EQ(fsave.fop, fxsave.fop);
  EXPECT_EQ(fsave.fpu_ip, fxsave.fpu_ip);
  EXPECT_EQ(fsave.fpu_cs, fxsave.fpu_cs);
  EXPECT_EQ(fsave.fpu_dp, fxsave.fpu_dp);
  EXPECT_EQ(fsave.fpu_ds, fxsave.fpu_ds);
  EXPECT_EQ(fsave.reserved_1, 0);
  EXPECT_EQ(fsave.reserved_2, 0);
  EXPECT_EQ(fsave.reserved_3, 0);
  EXPECT_EQ(fsave.reserved_4, 0);
  // Registers are copied in stack order, slot i to st[i], with no rotation by top.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(memcmp(fsave.st[i], fxsave.st_mm[i].st, 10), 0) << i;
  }

  CPUContextX86::Fxsave back;
  memset(&back, 0x5a, sizeof(back));
  CPUContextX86::FsaveToFxsave(fsave, &back);
  EXPECT_EQ(back.fcw, fxsave.fcw);
  EXPECT_EQ(back.fsw, fxsave.fsw);
  // Registers 6 and 7 are not empty, so bits 6 and 7 come back set.
  EXPECT_EQ(back.ftw, 0xc0);
  EXPECT_EQ(back.fop, fxsave.fop);
  EXPECT_EQ(back.fpu_ip, fxsave.fpu_ip);
  EXPECT_EQ(back.fpu_cs, fxsave.fpu_cs);
  EXPECT_EQ(back.fpu_dp, fxsave.fpu_dp);
  EXPECT_EQ(back.fpu_ds, fxsave.fpu_ds);
  EXPECT_EQ(back.reserved_1, 0);
  EXPECT_EQ(back.reserved_2, 0);
  EXPECT_EQ(back.reserved_3, 0);
  EXPECT_EQ(back.mxcsr, 0u);
  EXPECT_EQ(back.mxcsr_mask, 0u);
  const uint8_t zeros[176] = {};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(memcmp(back.st_mm[i].st, fxsave.st_mm[i].st, 10), 0) << i;
    EXPECT_EQ(memcmp(back.st_mm[i].st_reserved, zeros, 6), 0) << i;
    EXPECT_EQ(memcmp(back.xmm[i], zeros, 16), 0) << i;
  }
  EXPECT_EQ(memcmp(back.reserved_4, zeros, sizeof(back.reserved_4)), 0);
  EXPECT_EQ(memcmp(back.available, zeros, sizeof(back.available)), 0);
}

// One register record of every architecture, with distinct values, and the
// CPUContext accessors' expected answers; nullopt means "fails a check".
struct AccessorCase {
  CPUArchitecture architecture;
  std::optional<uint64_t> instruction_pointer;
  std::optional<uint64_t> stack_pointer;
  std::optional<uint64_t> shadow_stack_pointer;
  std::optional<bool> has_shadow_stack;
  std::optional<bool> is_64_bit;
};

// Owns one record per architecture. The CPUContexts built by Context() point into these members,
// so they are used only while the fixture lives.
class CPUContextAccessors : public testing::Test {
 protected:
  CPUContextAccessors() {
    // After zeroing, only the values set below are non-zero. The x86-64 CET control stays 0, so
    // HasShadowStack() is expected to be false there.
    memset(&x86_, 0, sizeof(x86_));
    memset(&x86_64_, 0, sizeof(x86_64_));
    memset(&arm_, 0, sizeof(arm_));
    memset(&arm64_, 0, sizeof(arm64_));
    memset(&mips_, 0, sizeof(mips_));
    memset(&mips64_, 0, sizeof(mips64_));
    memset(&riscv64_, 0, sizeof(riscv64_));
    x86_.eip = 0x08048000;
    x86_.esp = 0xbfff0000;
    x86_64_.rip = 0x7f0000001000;
    x86_64_.rsp = 0x7ffd00000000;
    x86_64_.xstate.cet_u.ssp = 0x7ffe00000000;
    arm_.pc = 0x10000;
    arm_.sp = 0x20000;
    arm64_.pc = 0x400000;
    arm64_.sp = 0x500000;
    riscv64_.pc = 0x600000;
    // regs omits x0, so index n holds x(n+1). The return address gets its own value, so a stack
    // pointer read from the wrong slot would not equal 0x800000.
    riscv64_.regs[0] = 0x700000;  // x1, the return address
    riscv64_.regs[1] = 0x800000;  // x2, the stack pointer
  }

  // Points the union member for |architecture| at the matching record. Any other value, such as
  // kCPUArchitectureUnknown, gets a null pointer.
  CPUContext Context(CPUArchitecture architecture) {
    CPUContext context;
    context.architecture = architecture;
    switch (architecture) {
      case kCPUArchitectureX86: context.x86 = &x86_; break;
      case kCPUArchitectureX86_64: context.x86_64 = &x86_64_; break;
      case kCPUArchitectureARM: context.arm = &arm_; break;
      case kCPUArchitectureARM64: context.arm64 = &arm64_; break;
      case kCPUArchitectureMIPSEL: context.mipsel = &mips_; break;
      case kCPUArchitectureMIPS64EL: context.mips64 = &mips64_; break;
      case kCPUArchitectureRISCV64: context.riscv64 = &riscv64_; break;
      default: context.x86 = nullptr; break;
    }
    return context;
  }

  CPUContextX86 x86_;
  CPUContextX86_64 x86_64_;
  CPUContextARM arm_;
  CPUContextARM64 arm64_;
  CPUContextMIPS mips_;
  CPUContextMIPS64 mips64_;
  CPUContextRISCV64 riscv64_;
};

// x86, x86-64, ARM and ARM64 answer false for HasShadowStack(), while RISC-V and both MIPS fail
// the check. MIPS also fails the pointer accessors, and the unknown architecture fails every
// accessor, Is64Bit() included.
const AccessorCase kAccessorCases[] = {
    {kCPUArchitectureX86, 0x08048000, 0xbfff0000, std::nullopt, false, false},
    {kCPUArchitectureX86_64, 0x7f0000001000, 0x7ffd00000000, 0x7ffe00000000,
     false, true},
    {kCPUArchitectureARM, 0x10000, 0x20000, std::nullopt, false, false},
    {kCPUArchitectureARM64, 0x400000, 0x500000, std::nullopt, false, true},
    {kCPUArchitectureRISCV64, 0x600000, 0x800000, std::nullopt, std::nullopt,
     true},
    {kCPUArchitectureMIPSEL, std::nullopt, std::nullopt, std::nullopt,
     std::nullopt, false},
    {kCPUArchitectureMIPS64EL, std::nullopt, std::nullopt, std::nullopt,
     std::nullopt, true},
    {kCPUArchitectureUnknown, std::nullopt, std::nullopt, std::nullopt,
     std::nullopt, std::nullopt},
};

TEST_F(CPUContextAccessors, ValuesPerArchitecture) {
  for (const AccessorCase& test : kAccessorCases) {
    SCOPED_TRACE(test.architecture);
    const CPUContext context = Context(test.architecture);
    if (test.instruction_pointer) {
      EXPECT_EQ(context.InstructionPointer(), *test.instruction_pointer);
    }
    if (test.stack_pointer) {
      EXPECT_EQ(context.StackPointer(), *test.stack_pointer);
    }
    if (test.shadow_stack_pointer) {
      EXPECT_EQ(context.ShadowStackPointer(), *test.shadow_stack_pointer);
    }
    // An optional<bool> holding false is still engaged, so the expected-false entries are compared
    // here; only nullopt is left to the death test.
    if (test.has_shadow_stack) {
      EXPECT_EQ(context.HasShadowStack(), *test.has_shadow_stack);
    }
    if (test.is_64_bit) {
      EXPECT_EQ(context.Is64Bit(), *test.is_64_bit);
    }
  }

  // The shadow stack is on exactly when the CET control value is non-zero.
  x86_64_.xstate.cet_u.cetmsr = 1;
  EXPECT_TRUE(Context(kCPUArchitectureX86_64).HasShadowStack());
}

// Asking for a value the architecture does not have is a programming error.
TEST_F(CPUContextAccessors, MissingValuesFailChecks) {
  // In the threadsafe style each death statement runs in a child that starts the test binary again
  // and reruns this test up to that statement, so the fixture is rebuilt there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const AccessorCase& test : kAccessorCases) {
    SCOPED_TRACE(test.architecture);
    const CPUContext context = Context(test.architecture);
    if (!test.instruction_pointer) {
      EXPECT_DEATH(context.InstructionPointer(), "NOTREACHED hit");
    }
    if (!test.stack_pointer) {
      EXPECT_DEATH(context.StackPointer(), "NOTREACHED hit");
    }
    if (!test.shadow_stack_pointer) {
      EXPECT_DEATH(context.ShadowStackPointer(), "NOTREACHED hit");
    }
    // This is true only for nullopt; an engaged false skips the death test.
    if (!test.has_shadow_stack) {
      EXPECT_DEATH(context.HasShadowStack(), "NOTREACHED hit");
    }
    if (!test.is_64_bit) {
      EXPECT_DEATH(context.Is64Bit(), "NOTREACHED hit");
    }
  }
}

}  // namespace
}  // namespace wrenfold
