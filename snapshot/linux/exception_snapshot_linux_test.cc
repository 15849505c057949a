// Copyright 2026 The Wrenfold Authors
//
// The exception snapshot over signal frames laid out byte by byte in a
// made-up process, in both widths: 32-bit clients cannot run on the test
// machines, and a real crash cannot be made to have a chosen floating-point
// layout or a broken record. Real crashes are snapshotted in
// process_snapshot_linux_live_test.cc.

#include "snapshot/linux/exception_snapshot_linux.h"

#include <signal.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "snapshot/linux/fake_process_test_util.h"
#include "snapshot/linux/signal_context.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace internal {
namespace {

using testing::Contains;
using testing::HasSubstr;
using test::FakeLinuxProcess;
using test::LogCapture;

// The thread id equals the fake process's pid, so the crashing thread is the process's main
// thread.
constexpr pid_t kTid = FakeLinuxProcess::kPid;
constexpr uint64_t kSiginfoAddress = 0x10000;
constexpr uint64_t kContextAddress = 0x11000;
constexpr uint64_t kFloatAddress = 0x12000;
constexpr uint64_t kStackPointer = 0x18000;
// One writable mapping from 0x10000 to 0x20000 holds every record address above and the stack
// pointer.
constexpr char kMaps[] = "00010000-00020000 rw-p 00000000 00:00 0 \n";

// A process of |Traits|' width with one thread, whose signal frame the test
// lays out.
template <typename Traits>
class Frame {
 public:
  // The fake thread's stack pointer sits inside the mapping, in the field that matches the process
  // width.
  Frame() : process_(Traits::kIs64Bit, kMaps) {
    ThreadInfo info;
    if (Traits::kIs64Bit) {
      info.thread_context.t64.rsp = kStackPointer;
    } else {
      info.thread_context.t32.esp = kStackPointer;
    }
    process_.AddThread(kTid, info, "crasher");
    process_.reader();  // before any log capture of the test's own
  }

  FakeLinuxProcess* process() { return &process_; }

  // The thread id defaults to the fake's one thread. Tests pass another id to see how an unknown
  // thread is handled.
  bool Snapshot(ExceptionSnapshotLinux* exception, pid_t tid = kTid) {
    return exception->Initialize(
        process_.reader(), kSiginfoAddress, kContextAddress, tid, nullptr);
  }

 private:
  FakeLinuxProcess process_;
};

// A fault at a known address, for tests about the context.
template <typename Traits>
void AddSegvSiginfo(FakeLinuxProcess* process) {
  // Zero-initializing means union bytes the test does not set read as 0.
  Siginfo<Traits> siginfo = {};
  siginfo.signo = SIGSEGV;
  siginfo.code = SEGV_MAPERR;
  siginfo.address = 0x10;
  process->memory()->AddValue(kSiginfoAddress, siginfo);
}

SignalThreadContext32 MakeThreadContext32() {
  SignalThreadContext32 gprs;
  // Treats the record as 32-bit words and gives each a distinct value, so a field taken from the
  // wrong source shows up. Word 0 is 0x10001000, word 1 is 0x10001001, and so on.
  uint32_t* words = reinterpret_cast<uint32_t*>(&gprs);
  for (size_t i = 0; i < sizeof(gprs) / sizeof(*words); ++i) {
    words[i] = 0x10001000 + static_cast<uint32_t>(i);  // distinct values
  }
  return gprs;
}

void ExpectRegisters32(const SignalThreadContext32& gprs,
                       const CPUContextX86& context) {
  EXPECT_EQ(context.eax, gprs.eax);
  EXPECT_EQ(context.ebx, gprs.ebx);
  EXPECT_EQ(context.ecx, gprs.ecx);
  EXPECT_EQ(context.edx, gprs.edx);
  EXPECT_EQ(context.edi, gprs.edi);
  EXPECT_EQ(context.esi, gprs.esi);
  EXPECT_EQ(context.ebp, gprs.ebp);
  EXPECT_EQ(context.esp, gprs.esp);  // not uesp
  // esp and uesp hold different values, so this confirms which of the two fields was taken.
  EXPECT_NE(context.esp, gprs.uesp);
  EXPECT_EQ(context.eip, gprs.eip);
  EXPECT_EQ(context.eflags, gprs.eflags);
  EXPECT_EQ(context.cs, static_cast<uint16_t>(gprs.xcs));
  EXPECT_EQ(context.ds, static_cast<uint16_t>(gprs.xds));
  EXPECT_EQ(context.es, static_cast<uint16_t>(gprs.xes));
  EXPECT_EQ(context.fs, static_cast<uint16_t>(gprs.xfs));
  EXPECT_EQ(context.gs, static_cast<uint16_t>(gprs.xgs));
  EXPECT_EQ(context.ss, static_cast<uint16_t>(gprs.xss));
  // Only the two ends of the cleared range are checked.
  EXPECT_EQ(context.dr0, 0u);
  EXPECT_EQ(context.dr7, 0u);
}

bool IsZero(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// The 32-bit frame in each of its floating-point layouts.
TEST(ExceptionSnapshotLinux, Context32) {
  const SignalThreadContext32 gprs = MakeThreadContext32();

  // An FSAVE image: control word, and a tag word that marks register 0
  // valid, register 1 zero and the rest empty.
  SignalFloatContext32 fsave_only = {};
  fsave_only.fsave.fcw = 0x027f;
  fsave_only.fsave.fsw = 0x3800;  // top of stack 7
  fsave_only.fsave.ftw = 0xfff4;
  fsave_only.fsave.fpu_ip = 0x08049000;
  // Register 1 is filled with 0xab bytes so its copy can be compared byte for byte after the
  // conversion.
  memset(fsave_only.fsave.st[1], 0xab, sizeof(fsave_only.fsave.st[1]));
  fsave_only.magic = SignalFloatContext32::kMagicFsaveOnly;

  // An FXSAVE image following the record.
  CPUContextX86::Fxsave fxsave;
  // Each byte is i*7 modulo 256, giving a pattern a shifted or partial copy would break. For
  // example, byte 37 is 259 & 0xff = 0x03.
  for (size_t i = 0; i < sizeof(fxsave); ++i) {
    reinterpret_cast<uint8_t*>(&fxsave)[i] = static_cast<uint8_t>(i * 7);
  }
  SignalFloatContext32 fxsave_follows = {};
  fxsave_follows.magic = SignalFloatContext32::kMagicFxsaveFollows;

  SignalFloatContext32 bad_magic = {};
  bad_magic.magic = 0x1234;

  // kNone has fpptr 0. kFxsaveMissing has the record but no image after it. kFloatMissing has
  // fpptr set but nothing at that address.
  enum Float { kNone, kFsaveOnly, kFxsave, kFxsaveMissing, kBadMagic,
               kFloatMissing };
  for (const Float layout :
       {kNone, kFsaveOnly, kFxsave, kFxsaveMissing, kBadMagic, kFloatMissing}) {
    // The unscoped enum converts to int, so the trace shows the layout's ordinal.
    SCOPED_TRACE("layout " + std::to_string(layout));
    // A fresh frame for each layout keeps one iteration's memory out of the next.
    Frame<Traits32> frame;
    AddSegvSiginfo<Traits32>(frame.process());
    UContext<Traits32> ucontext = {};
    ucontext.mcontext.gprs = gprs;
    ucontext.mcontext.fpptr = layout == kNone ? 0 : kFloatAddress;
    frame.process()->memory()->AddValue(kContextAddress, ucontext);
    switch (layout) {
      case kFsaveOnly:
        frame.process()->memory()->AddValue(kFloatAddress, fsave_only);
        break;
      case kFxsave:
        frame.process()->memory()->AddValue(kFloatAddress, fxsave_follows);
        // The image is placed right after the record, which is where ReadContext32 looks for it.
        frame.process()->memory()->AddValue(
            kFloatAddress + sizeof(fxsave_follows), fxsave);
        break;
      case kFxsaveMissing:
        frame.process()->memory()->AddValue(kFloatAddress, fxsave_follows);
        break;
      case kBadMagic:
        frame.process()->memory()->AddValue(kFloatAddress, bad_magic);
        break;
      case kNone:
      case kFloatMissing:
        break;
    }

    ExceptionSnapshotLinux exception;
    // Capture starts after the Frame is built, so only the snapshot's own log lines are seen.
    LogCapture capture;
    const bool ok = frame.Snapshot(&exception);
    const std::vector<std::string> messages = capture.Messages();
    // Failing layouts check the result and log, then skip the register checks.
    switch (layout) {
      case kFxsaveMissing:
        EXPECT_FALSE(ok);
        EXPECT_THAT(messages, Contains(HasSubstr("Couldn't read fxsave")));
        continue;
      case kBadMagic:
        EXPECT_FALSE(ok);
        EXPECT_THAT(messages, Contains(HasSubstr("unexpected magic 0x1234")));
        continue;
      case kFloatMissing:
        EXPECT_FALSE(ok);
        EXPECT_THAT(messages,
                    Contains(HasSubstr("Couldn't read float context")));
        continue;
      default:
        break;
    }
    ASSERT_TRUE(ok);
    const CPUContext* context = exception.Context();
    ASSERT_EQ(context->architecture, kCPUArchitectureX86);
    ExpectRegisters32(gprs, *context->x86);
    const CPUContextX86::Fxsave& result = context->x86->fxsave;
    if (layout == kNone) {
      EXPECT_TRUE(IsZero(&result, sizeof(result)));
    } else if (layout == kFsaveOnly) {
      EXPECT_EQ(result.fcw, 0x027f);
      EXPECT_EQ(result.fsw, 0x3800);
      // Physical registers 0 and 1 are not empty.
      EXPECT_EQ(result.ftw, 0x03);
      EXPECT_EQ(result.fpu_ip, 0x08049000u);
      EXPECT_EQ(memcmp(result.st_mm[1].st, fsave_only.fsave.st[1],
                       sizeof(result.st_mm[1].st)),
                0);
      // mxcsr and the XMM registers, which an FSAVE image lacks, stay at the zeros the no-float
      // step wrote.
      EXPECT_EQ(result.mxcsr, 0u);
      EXPECT_TRUE(IsZero(result.xmm, sizeof(result.xmm)));
    } else {
      // The FXSAVE-follows layout must reproduce the image byte for byte.
      EXPECT_EQ(memcmp(&result, &fxsave, sizeof(fxsave)), 0);
    }
  }
}

TEST(ExceptionSnapshotLinux, Context64) {
  // Every word gets a distinct 64-bit value. The segment fields are then reset to small values,
  // because the copy keeps only 16 bits of each.
  SignalThreadContext64 gprs;
  uint64_t* words = reinterpret_cast<uint64_t*>(&gprs);
  for (size_t i = 0; i < sizeof(gprs) / sizeof(*words); ++i) {
    words[i] = 0x7f0000001000 + i;
  }
  gprs.cs = 0x33;
  gprs.gs = 0x1;
  gprs.fs = 0x2;
  CPUContextX86_64::Fxsave fxsave;
  for (size_t i = 0; i < sizeof(fxsave); ++i) {
    reinterpret_cast<uint8_t*>(&fxsave)[i] = static_cast<uint8_t>(i * 3);
  }

  for (const bool with_float : {false, true}) {
    SCOPED_TRACE(with_float ? "with floating point" : "without");
    Frame<Traits64> frame;
    AddSegvSiginfo<Traits64>(frame.process());
    UContext<Traits64> ucontext = {};
    ucontext.mcontext.gprs = gprs;
    ucontext.mcontext.fpptr = with_float ? kFloatAddress : 0;
    frame.process()->memory()->AddValue(kContextAddress, ucontext);
    if (with_float) {
      frame.process()->memory()->AddValue(kFloatAddress, fxsave);
    }

    ExceptionSnapshotLinux exception;
    ASSERT_TRUE(frame.Snapshot(&exception));
    const CPUContext* context = exception.Context();
    ASSERT_EQ(context->architecture, kCPUArchitectureX86_64);
    const CPUContextX86_64& c = *context->x86_64;
    EXPECT_EQ(c.rax, gprs.rax);
    EXPECT_EQ(c.rbx, gprs.rbx);
    EXPECT_EQ(c.rcx, gprs.rcx);
    EXPECT_EQ(c.rdx, gprs.rdx);
    EXPECT_EQ(c.rdi, gprs.rdi);
    EXPECT_EQ(c.rsi, gprs.rsi);
    EXPECT_EQ(c.rbp, gprs.rbp);
    EXPECT_EQ(c.rsp, gprs.rsp);
    EXPECT_EQ(c.r8, gprs.r8);
    EXPECT_EQ(c.r11, gprs.r11);
    EXPECT_EQ(c.r15, gprs.r15);
    EXPECT_EQ(c.rip, gprs.rip);
    EXPECT_EQ(c.rflags, gprs.eflags);
    EXPECT_EQ(c.cs, 0x33);
    EXPECT_EQ(c.gs, 0x1);
    EXPECT_EQ(c.fs, 0x2);
    EXPECT_EQ(c.dr7, 0u);
    if (with_float) {
      EXPECT_EQ(memcmp(&c.fxsave, &fxsave, sizeof(fxsave)), 0);
    } else {
      // Without floating-point state the whole image must be zero.
      EXPECT_TRUE(IsZero(&c.fxsave, sizeof(c.fxsave)));
    }
  }
}

// Records that cannot be read fail the snapshot with one line naming them.
TEST(ExceptionSnapshotLinux, UnreadableRecords) {
  {
    // The siginfo is present but there is no ucontext, so the context read, which comes first, is
    // the one that fails.
    Frame<Traits64> frame;
    AddSegvSiginfo<Traits64>(frame.process());
    ExceptionSnapshotLinux exception;
    LogCapture capture;
    EXPECT_FALSE(frame.Snapshot(&exception));
    EXPECT_THAT(capture.Messages(),
                Contains(HasSubstr("Couldn't read ucontext")));
  }
  {
    // A zeroed ucontext (fpptr 0) reads fine, so the missing siginfo is the failure seen.
    Frame<Traits32> frame;
    frame.process()->memory()->AddValue(kContextAddress,
                                        UContext<Traits32>());
    ExceptionSnapshotLinux exception;
    LogCapture capture;
    EXPECT_FALSE(frame.Snapshot(&exception));
    EXPECT_THAT(capture.Messages(),
                Contains(HasSubstr("Couldn't read siginfo")));
  }
  {
    // fpptr points into the mapping, but no image was added there.
    Frame<Traits64> frame;
    UContext<Traits64> ucontext = {};
    ucontext.mcontext.fpptr = kFloatAddress;
    frame.process()->memory()->AddValue(kContextAddress, ucontext);
    AddSegvSiginfo<Traits64>(frame.process());
    ExceptionSnapshotLinux exception;
    LogCapture capture;
    EXPECT_FALSE(frame.Snapshot(&exception));
    EXPECT_THAT(capture.Messages(),
                Contains(HasSubstr("Couldn't read float context")));
  }
}

// The signal information, by signal, in both widths.
struct SiginfoCase {
  const char* what;
  int32_t signo;
  int32_t code;
  // Receives the address of siginfo.address, used as the first byte of the per-signal fields.
  void (*fill)(void* union_bytes, bool is_64_bit);  // the per-signal details
  uint64_t address;
  std::vector<uint64_t> codes;
  const char* warning;  // expected in the log, or null for a quiet snapshot
};

template <typename Traits>
void RunSiginfoCase(const SiginfoCase& test) {
  Frame<Traits> frame;
  // A zeroed ucontext has fpptr 0, so the context always reads and only the siginfo differs
  // between cases.
  frame.process()->memory()->AddValue(kContextAddress, UContext<Traits>());
  Siginfo<Traits> siginfo = {};
  siginfo.signo = test.signo;
  siginfo.code = test.code;
  if (test.fill) {
    test.fill(&siginfo.address, Traits::kIs64Bit);
  }
  frame.process()->memory()->AddValue(kSiginfoAddress, siginfo);

  ExceptionSnapshotLinux exception;
  LogCapture capture;
  ASSERT_TRUE(frame.Snapshot(&exception));
  const std::vector<std::string> messages = capture.Messages();
  EXPECT_EQ(exception.Exception(), static_cast<uint32_t>(test.signo));
  EXPECT_EQ(exception.ExceptionInfo(), static_cast<uint32_t>(test.code));
  EXPECT_EQ(exception.ExceptionAddress(), test.address);
  EXPECT_EQ(exception.Codes(), test.codes);
  EXPECT_EQ(exception.ThreadID(), static_cast<uint64_t>(kTid));
  if (test.warning) {
    EXPECT_THAT(messages, Contains(HasSubstr(test.warning)));
  } else {
    // The streamed message is evaluated only when the expectation fails, so messages[0] is read
    // only when a message exists.
    EXPECT_TRUE(messages.empty()) << messages[0];
  }
}

// Writes consecutive fields into the union: |values| of |sizes| bytes each.
void Fill(void* bytes, std::initializer_list<std::pair<uint64_t, size_t>> fields) {
  uint8_t* out = static_cast<uint8_t*>(bytes);
  for (const auto& [value, size] : fields) {
    memcpy(out, &value, size);  // little-endian: the low bytes
    out += size;
  }
}

TEST(ExceptionSnapshotLinux, Siginfo) {
  const std::vector<SiginfoCase> cases = {
      {"fault", SIGSEGV, SEGV_MAPERR,
       [](void* u, bool is_64_bit) {
         // The fault address is one word of the client's width.
         Fill(u, {{0x10, is_64_bit ? 8u : 4u}});
       },
       0x10, {}, nullptr},
      {"bus error", SIGBUS, BUS_ADRERR,
       [](void* u, bool is_64_bit) {
         Fill(u, {{0x7000f000, is_64_bit ? 8u : 4u}});
       },
       0x7000f000, {}, nullptr},
      {"sent by a process", SIGABRT, SI_TKILL,
       [](void* u, bool) { Fill(u, {{1234, 4}, {1000, 4}, {0, 4}}); },
       0, {1234, 1000, 0}, nullptr},
      {"queued with a value", SIGUSR1, SI_QUEUE,
       [](void* u, bool) { Fill(u, {{99, 4}, {0, 4}, {0xfffffffe, 4}}); },
       0, {99, 0, 0xfffffffe}, nullptr},
      {"timer", SIGALRM, SI_TIMER,
       [](void* u, bool) { Fill(u, {{3, 4}, {2, 4}, {7, 4}}); },
       0, {3, 2, 7}, nullptr},
      {"poll", SIGPOLL, POLL_IN,
       [](void* u, bool is_64_bit) {
         // The band is a word of the client's width, followed by the 4-byte descriptor.
         Fill(u, {{0x41, is_64_bit ? 8u : 4u}, {5, 4}});
       },
       0, {0x41, 5}, nullptr},
      {"system call", SIGSYS, 1,
       [](void* u, bool is_64_bit) {
         // The call address has the client's width; the system call number and architecture follow
         // at 4 bytes each.
         Fill(u, {{0x401000, is_64_bit ? 8u : 4u}, {231, 4}, {0xc000003e, 4}});
       },
       0x401000, {231, 0xc000003e}, nullptr},
      {"no signal", -1, 0, nullptr, 0, {}, nullptr},
      {"child", SIGCHLD, CLD_EXITED,
       [](void* u, bool) { Fill(u, {{1234, 4}, {0, 4}, {0, 4}}); },
       0, {}, "Unhandled signal 17"},
      {"window change", SIGWINCH, SI_KERNEL, nullptr, 0, {},
       "Unhandled signal 28"},
  };
  // Each case runs in both widths, with nested traces naming which one failed.
  for (const SiginfoCase& test : cases) {
    SCOPED_TRACE(test.what);
    {
      SCOPED_TRACE("64-bit");
      RunSiginfoCase<Traits64>(test);
    }
    {
      SCOPED_TRACE("32-bit");
      RunSiginfoCase<Traits32>(test);
    }
  }
}

// A thread the process does not have is only warned about.
TEST(ExceptionSnapshotLinux, UnknownThread) {
  Frame<Traits64> frame;
  frame.process()->memory()->AddValue(kContextAddress, UContext<Traits64>());
  AddSegvSiginfo<Traits64>(frame.process());
  ExceptionSnapshotLinux exception;
  LogCapture capture;
  // An id the fake process lacks still succeeds and is reported back unchanged, with only the
  // warning logged.
  ASSERT_TRUE(frame.Snapshot(&exception, kTid + 5));
  EXPECT_EQ(capture.Messages(),
            std::vector<std::string>{"thread ID " + std::to_string(kTid + 5) +
                                     " not found in process"});
  EXPECT_EQ(exception.ThreadID(), static_cast<uint64_t>(kTid + 5));
}

}  // namespace
}  // namespace internal
}  // namespace wrenfold
