// Copyright 2026 The Wrenfold Authors
//
// Thread snapshots, the conversion of ptrace's registers, the priority
// number, memory around registers with its budget, and the combining of
// client options. Made-up processes stand in where a real one cannot show
// the case: 32-bit threads (32-bit programs cannot run on the test
// machines) and register values chosen to hit chosen mappings. Real threads
// are snapshotted in process_snapshot_linux_live_test.cc.

#include "snapshot/linux/thread_snapshot_linux.h"

#include <sched.h>
#include <string.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "snapshot/linux/capture_memory.h"
#include "snapshot/linux/capture_memory_delegate_linux.h"
#include "snapshot/linux/cpu_context_linux.h"
#include "snapshot/linux/fake_process_test_util.h"
#include "snapshot/linux/process_snapshot_linux.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace internal {
namespace {

using test::FakeLinuxProcess;
using test::LogCapture;

// Sets byte i to seed + 13 * i, wrapping at 256; since 13 is odd, any 256 consecutive bytes
// differ, so a field copied from the wrong offset shows up. With seed 1 the bytes run 1, 14, 27
// and so on.
template <typename T>
void FillDistinct(T* record, uint8_t seed) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(record);
  for (size_t i = 0; i < sizeof(*record); ++i) {
    bytes[i] = static_cast<uint8_t>(seed + i * 13);
  }
}

// Checks the 32-bit conversion field by field.
TEST(CPUContextLinux, FromPtrace32) {
  ThreadContext::t32_t regs;
  FillDistinct(&regs, 1);
  FloatContext::f32_t fpregs;
  FillDistinct(&fpregs, 2);
  // These put known values into words that straddle two destination fields: twd's low byte becomes
  // ftw, fcs splits into fpu_cs and reserved_2, and reserved becomes mxcsr_mask.
  fpregs.fxsave.twd = 0x5a81;
  fpregs.fxsave.fcs = 0xbeef0023;
  fpregs.fxsave.reserved = 0xffbf;

  CPUContextX86 context;
  // 0xcc marks every field beforehand; the debug registers must come out 0, not left at 0xcc.
  memset(&context, 0xcc, sizeof(context));
  InitializeCPUContextX86(regs, fpregs, &context);
  EXPECT_EQ(context.eax, regs.eax);
  EXPECT_EQ(context.ebx, regs.ebx);
  EXPECT_EQ(context.ecx, regs.ecx);
  EXPECT_EQ(context.edx, regs.edx);
  EXPECT_EQ(context.edi, regs.edi);
  EXPECT_EQ(context.esi, regs.esi);
  EXPECT_EQ(context.ebp, regs.ebp);
  EXPECT_EQ(context.esp, regs.esp);
  EXPECT_EQ(context.eip, regs.eip);
  EXPECT_EQ(context.eflags, regs.eflags);
  // Segment selectors keep only their low 16 bits.
  EXPECT_EQ(context.cs, static_cast<uint16_t>(regs.xcs));
  EXPECT_EQ(context.ds, static_cast<uint16_t>(regs.xds));
  EXPECT_EQ(context.es, static_cast<uint16_t>(regs.xes));
  EXPECT_EQ(context.fs, static_cast<uint16_t>(regs.xfs));
  EXPECT_EQ(context.gs, static_cast<uint16_t>(regs.xgs));
  EXPECT_EQ(context.ss, static_cast<uint16_t>(regs.xss));
  // The image is copied as bytes, so the fields fall where FXSAVE puts
  // them.
  EXPECT_EQ(memcmp(&context.fxsave, &fpregs.fxsave, 512), 0);
  EXPECT_EQ(context.fxsave.ftw, 0x81);
  EXPECT_EQ(context.fxsave.fpu_cs, 0x0023);
  EXPECT_EQ(context.fxsave.reserved_2, 0xbeef);
  EXPECT_EQ(context.fxsave.mxcsr_mask, 0xffbfu);
  for (const uint32_t dr : {context.dr0, context.dr1, context.dr2, context.dr3,
                            context.dr4, context.dr5, context.dr6,
                            context.dr7}) {
    EXPECT_EQ(dr, 0u);
  }
}

// Checks the 64-bit conversion the same way.
TEST(CPUContextLinux, FromPtrace64) {
  ThreadContext::t64_t regs;
  FillDistinct(&regs, 3);
  // The high half of cs must be dropped: 0x12340033 gives 0x0033.
  regs.cs = 0x12340033;
  FloatContext::f64_t fpregs;
  FillDistinct(&fpregs, 4);

  CPUContextX86_64 context;
  memset(&context, 0xcc, sizeof(context));
  // xstate is cleared first, so the last check shows the conversion sets no extended-state
  // features from these inputs.
  memset(&context.xstate, 0, sizeof(context.xstate));
  InitializeCPUContextX86_64(regs, fpregs, &context);
  EXPECT_EQ(context.rax, regs.rax);
  EXPECT_EQ(context.rbx, regs.rbx);
  EXPECT_EQ(context.rcx, regs.rcx);
  EXPECT_EQ(context.rdx, regs.rdx);
  EXPECT_EQ(context.rdi, regs.rdi);
  EXPECT_EQ(context.rsi, regs.rsi);
  EXPECT_EQ(context.rbp, regs.rbp);
  EXPECT_EQ(context.rsp, regs.rsp);
  EXPECT_EQ(context.r8, regs.r8);
  EXPECT_EQ(context.r9, regs.r9);
  EXPECT_EQ(context.r10, regs.r10);
  EXPECT_EQ(context.r11, regs.r11);
  EXPECT_EQ(context.r12, regs.r12);
  EXPECT_EQ(context.r13, regs.r13);
  EXPECT_EQ(context.r14, regs.r14);
  EXPECT_EQ(context.r15, regs.r15);
  EXPECT_EQ(context.rip, regs.rip);
  // rflags comes from the record's field named eflags.
  EXPECT_EQ(context.rflags, regs.eflags);
  EXPECT_EQ(context.cs, 0x0033);
  EXPECT_EQ(context.fs, static_cast<uint16_t>(regs.fs));
  EXPECT_EQ(context.gs, static_cast<uint16_t>(regs.gs));
  EXPECT_EQ(memcmp(&context.fxsave, &fpregs.fxsave, 512), 0);
  for (const uint64_t dr : {context.dr0, context.dr1, context.dr2, context.dr3,
                            context.dr4, context.dr5, context.dr6,
                            context.dr7}) {
    EXPECT_EQ(dr, 0u);
  }
  EXPECT_EQ(context.xstate.enabled_features, 0u);
}

TEST(ThreadSnapshotLinux, Priority) {
  struct Case {
    int static_priority;
    int policy;
    int nice;
    int expected;
    const char* warning;  // or null
  };
  // Each expected number is static priority << 16 | policy byte << 8 | (20 - nice): 0x0a0401 is
  // 10, RR (4) and nice 19 giving 1. An out-of-range nice gives byte 0, the unlisted policy 4
  // gives policy byte 0, and 0x1ff or -1 give static byte 0xff.
  const Case kCases[] = {
      {0, SCHED_OTHER, 0, 0x0314, nullptr},
      {99, SCHED_FIFO, -20, 0x630528, nullptr},
      {10, SCHED_RR, 19, 0x0a0401, nullptr},
      {0, SCHED_BATCH, 5, 0x020f, nullptr},
      {0, SCHED_IDLE, 0, 0x0114, nullptr},
      {0, SCHED_OTHER, 20, 0x0300, "invalid nice value 20"},
      {0, SCHED_OTHER, -21, 0x0300, "invalid nice value -21"},
      {0, 4, 0, 0x0014, "Unknown scheduling policy 4"},
      {0x1ff, SCHED_OTHER, 0, 0xff0314, "invalid static priority 511"},
      {-1, SCHED_OTHER, 0, 0xff0314, "invalid static priority -1"},
  };
  // Names the inputs of a failing case.
  for (const Case& test : kCases) {
    SCOPED_TRACE(std::to_string(test.static_priority) + " " +
                 std::to_string(test.policy) + " " +
                 std::to_string(test.nice));
    // Collects only what this case logs, so each bad input must produce exactly one warning and a
    // good one none.
    LogCapture capture;
    EXPECT_EQ(ThreadSnapshotLinux::ComputeThreadPriority(
                  test.static_priority, test.policy, test.nice),
              test.expected);
    const std::vector<std::string> messages = capture.Messages();
    if (test.warning) {
      EXPECT_EQ(messages, std::vector<std::string>{test.warning});
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
}

// A 32-bit thread of a made-up process: context, stack, name, TLS.
TEST(ThreadSnapshotLinux, Thread32) {
  // With false the made-up process is 32-bit; its maps hold the program and a stack mapping at
  // 0xff000000.
  FakeLinuxProcess process(
      false,
      "08048000-08049000 r-xp 00000000 08:01 1 /bin/prog\n"
      "ff000000-ff010000 rw-p 00000000 00:00 0 [stack]\n");
  ThreadInfo info;
  info.thread_context.t32.esp = 0xff008000;
  info.thread_context.t32.eip = 0x08048100;
  info.thread_context.t32.xgs = 0x63;
  info.float_context.f32.fxsave.cwd = 0x37f;
  info.thread_specific_data_address = 0xf7f00000;
  process.AddThread(FakeLinuxProcess::kPid, info, "worker");
  ProcessReaderLinux* reader = process.reader();
  ASSERT_EQ(reader->Threads().size(), 1u);

  ThreadSnapshotLinux thread;
  // A null budget means no memory around registers is captured, so ExtraMemory must be empty.
  ASSERT_TRUE(thread.Initialize(reader, reader->Threads()[0], nullptr));
  const CPUContext* context = thread.Context();
  ASSERT_EQ(context->architecture, kCPUArchitectureX86);
  EXPECT_EQ(context->x86->esp, 0xff008000u);
  EXPECT_EQ(context->x86->eip, 0x08048100u);
  EXPECT_EQ(context->x86->gs, 0x63);
  EXPECT_EQ(context->x86->fxsave.fcw, 0x37f);
  // The stack runs from esp to the end of the [stack] mapping: 0xff010000 - 0xff008000 = 0x8000;
  // unlike the 64-bit case below, no 128 bytes are added below the stack pointer.
  EXPECT_EQ(thread.Stack()->Address(), 0xff008000u);
  EXPECT_EQ(thread.Stack()->Size(), 0x8000u);
  EXPECT_EQ(thread.ThreadID(), static_cast<uint64_t>(FakeLinuxProcess::kPid));
  EXPECT_EQ(thread.ThreadName(), "worker");
  EXPECT_EQ(thread.ThreadSpecificDataAddress(), 0xf7f00000u);
  EXPECT_EQ(thread.Priority(), -1);  // no scheduling values for it
  EXPECT_EQ(thread.SuspendCount(), 0);
  EXPECT_TRUE(thread.ExtraMemory().empty());
}

// Records what the capture offers, in order.
class RecordingDelegate final : public CaptureMemory::Delegate {
 public:
  explicit RecordingDelegate(bool is_64_bit) : is_64_bit_(is_64_bit) {}

  bool Is64Bit() const override { return is_64_bit_; }
  // Reads always fail; only the ranges offered are of interest.
  bool ReadMemory(uint64_t, uint64_t, void*) const override { return false; }
  std::vector<CheckedRange<uint64_t, uint64_t>> GetReadableRanges(
      const CheckedRange<uint64_t, uint64_t>& range) const override {
    return {range};  // everything is readable
  }
  void AddNewMemorySnapshot(
      const CheckedRange<uint64_t, uint64_t>& range) override {
    // Records each range as offered, so the order of windows can be checked.
    ranges.push_back(range);
  }

  std::vector<CheckedRange<uint64_t, uint64_t>> ranges;

 private:
  bool is_64_bit_;
};

// Each taken register gives a 512-byte window starting 128 bytes below it: 0x10000 gives 0xff80.
// 0x10000 and 0xfffffffffffeffff are taken, while rax (0xffff) just below and rdi
// (0xffffffffffff0000) above are skipped.
TEST(CaptureMemory, WindowsAroundRegisters64) {
  CPUContextX86_64 registers = {};
  registers.rip = 0x10000;                // lowest pointer: from 0xff80
  registers.rax = 0xffff;                 // a small number
  registers.rsp = 0x7f0000000000;         // the stack pointer is not used
  registers.rdx = 0xfffffffffffeffff;     // the highest pointer
  registers.rdi = 0xffffffffffff0000;     // too close to the end
  registers.r15 = 0x7f0000100000;         // the last one looked at
  CPUContext context;
  context.architecture = kCPUArchitectureX86_64;
  context.x86_64 = &registers;

  RecordingDelegate delegate(true);
  CaptureMemory::PointedToByContext(context, &delegate);
  // The windows are listed in the order the capture offers them, which the comparison checks too.
  const std::vector<CheckedRange<uint64_t, uint64_t>> expected = {
      {0xff80, 512},
      {0xfffffffffffeff7f, 512},
      {0x7f00000fff80, 512},
  };
  EXPECT_EQ(delegate.ranges, expected);
}

// The 32-bit windows follow the same rule: 0xfffeffff - 128 = 0xfffeff7f and 0x08049000 - 128 =
// 0x08048f80, while 0x10 is too small and 0xffff0000 too high.
TEST(CaptureMemory, WindowsAroundRegisters32) {
  CPUContextX86 registers = {};
  registers.ebp = 0x08049000;  // the last one looked at
  registers.eip = 0xfffeffff;  // the highest pointer
  registers.esi = 0xffff0000;  // too close to the end
  registers.esp = 0x08050000;  // not used
  registers.eax = 0x10;
  CPUContext context;
  context.architecture = kCPUArchitectureX86;
  context.x86 = &registers;

  RecordingDelegate delegate(false);
  CaptureMemory::PointedToByContext(context, &delegate);
  const std::vector<CheckedRange<uint64_t, uint64_t>> expected = {
      {0xfffeff7f, 512},
      {0x08048f80, 512},
  };
  EXPECT_EQ(delegate.ranges, expected);
}

// The Linux delegate: readable parts only, nothing inside the thread's own
// stack, and a budget that allows one capture beyond it.
TEST(CaptureMemory, DelegateLinuxBudget) {
  // One readable mapping with a no-access guard page right after it, and a separate stack mapping.
  FakeLinuxProcess process(
      true,
      "7f0000000000-7f0000010000 rw-p 00000000 00:00 0 \n"
      "7f0000010000-7f0000011000 ---p 00000000 00:00 0 \n"
      "7f0000020000-7f0000030000 rw-p 00000000 00:00 0 [stack]\n");
  ThreadInfo info;
  // rsp sits in the middle of the [stack] mapping, so the stack region covers its upper part,
  // including rax's value below.
  info.thread_context.t64.rsp = 0x7f0000028000;
  process.AddThread(FakeLinuxProcess::kPid, info, "main");
  ProcessReaderLinux* reader = process.reader();
  const ProcessReaderLinux::Thread& thread = reader->Threads()[0];
  // On 64-bit the thread's stack region starts 128 bytes below rsp.
  ASSERT_EQ(thread.stack_region_address, 0x7f0000028000u - 128);

  CPUContextX86_64 registers = {};
  registers.rip = 0x7f0000001000;  // a whole window
  registers.rax = 0x7f0000029000;  // inside the stack region: not captured
  registers.rbx = 0x7f000000ff00;  // the part below the guard page
  registers.rcx = 0x7f0000002000;  // within budget only by its start
  registers.rdx = 0x7f0000003000;  // the budget is spent
  CPUContext context;
  context.architecture = kCPUArchitectureX86_64;
  context.x86_64 = &registers;

  std::vector<std::unique_ptr<MemorySnapshotGeneric>> snapshots;
  // Trace of the 1000-byte budget: rip takes 512 (488 left); rax is in the stack region and costs
  // nothing; rbx's window is cut at the guard page to 0x7f0000010000 - 0x7f000000fe80 = 384 bytes
  // (104 left); rcx is taken whole though only 104 remain, leaving 0; rdx then gets nothing.
  uint32_t budget = 1000;
  CaptureMemoryDelegateLinux delegate(reader, &thread, &snapshots, &budget);
  CaptureMemory::PointedToByContext(context, &delegate);
  ASSERT_EQ(snapshots.size(), 3u);
  EXPECT_EQ(snapshots[0]->Address(), 0x7f0000001000u - 128);
  EXPECT_EQ(snapshots[0]->Size(), 512u);
  EXPECT_EQ(snapshots[1]->Address(), 0x7f000000ff00u - 128);
  EXPECT_EQ(snapshots[1]->Size(), 0x100u + 128);
  EXPECT_EQ(snapshots[2]->Address(), 0x7f0000002000u - 128);
  EXPECT_EQ(snapshots[2]->Size(), 512u);
  EXPECT_EQ(budget, 0u);

  // Without a budget nothing is taken.
  std::vector<std::unique_ptr<MemorySnapshotGeneric>> none;
  CaptureMemoryDelegateLinux no_budget(reader, &thread, &none, nullptr);
  CaptureMemory::PointedToByContext(context, &no_budget);
  EXPECT_TRUE(none.empty());

  // Without a thread, the stack is captured like any other memory.
  uint32_t large = 1 << 20;
  std::vector<std::unique_ptr<MemorySnapshotGeneric>> all;
  // With a null thread nothing is excluded, so all five registers give windows, rax's second in
  // the order the capture offers them.
  CaptureMemoryDelegateLinux no_thread(reader, nullptr, &all, &large);
  CaptureMemory::PointedToByContext(context, &no_thread);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[1]->Address(), 0x7f0000029000u - 128);
  // 1048576 - 4 * 512 - 384 = 1046144: the guard page still cuts rbx's window.
  EXPECT_EQ(large, (1u << 20) - 4 * 512 - (0x100 + 128));
}

// The edge case of a 1000-byte budget: two windows, then nothing.
TEST(CaptureMemory, ThirdWindowRefused) {
  FakeLinuxProcess process(
      true, "7f0000000000-7f0000010000 rw-p 00000000 00:00 0 \n");
  process.AddThread(FakeLinuxProcess::kPid, ThreadInfo(), "main");
  ProcessReaderLinux* reader = process.reader();

  std::vector<std::unique_ptr<MemorySnapshotGeneric>> snapshots;
  // The first window leaves 488; the second is taken whole though larger than that, and the budget
  // stops at 0 instead of wrapping; the third is refused.
  uint32_t budget = 1000;
  CaptureMemoryDelegateLinux delegate(reader, nullptr, &snapshots, &budget);
  for (const uint64_t base : {0x7f0000001000, 0x7f0000002000, 0x7f0000003000}) {
    delegate.AddNewMemorySnapshot({base, 512});
  }
  EXPECT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(budget, 0u);

  // An empty range is never taken.
  uint32_t more = 1000;
  // A separate budget keeps the zero-size case apart from the spent budget above.
  CaptureMemoryDelegateLinux other(reader, nullptr, &snapshots, &more);
  other.AddNewMemorySnapshot({0x7f0000004000, 0});
  EXPECT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(more, 1000u);
}

TEST(ProcessSnapshotLinux, CombineOptions) {
  auto options = [](TriState behavior, TriState forwarding, TriState gather,
                    uint32_t cap) {
    WrenfoldInfoClientOptions result;
    result.wrenfold_handler_behavior = behavior;
    result.system_crash_reporter_forwarding = forwarding;
    result.gather_indirectly_referenced_memory = gather;
    result.indirectly_referenced_memory_cap = cap;
    result.limit_stack_capture_to_sp = kEnabled;  // never combined
    return result;
  };

  // The first module that sets an option decides it.
  WrenfoldInfoClientOptions combined = ProcessSnapshotLinux::CombineWrenfoldOptions(
      {options(kUnset, kEnabled, kUnset, 5),
       options(kDisabled, kDisabled, kUnset, 6),
       options(kEnabled, kEnabled, kEnabled, 1000),
       options(kDisabled, kDisabled, kDisabled, 7)});
  // kUnset in the first module passes the behavior on to the second, whose kDisabled wins over the
  // later kEnabled.
  EXPECT_EQ(combined.wrenfold_handler_behavior, kDisabled);
  EXPECT_EQ(combined.system_crash_reporter_forwarding, kEnabled);
  EXPECT_EQ(combined.gather_indirectly_referenced_memory, kEnabled);
  // The cap comes from the module that decided gathering (the third, 1000), not from the first
  // module's 5 or the second's 6.
  EXPECT_EQ(combined.indirectly_referenced_memory_cap, 1000u);
  // Every module sets limit_stack_capture_to_sp, yet the combined value stays kUnset.
  EXPECT_EQ(combined.limit_stack_capture_to_sp, kUnset);

  // Nothing set anywhere: all unset and no budget.
  combined = ProcessSnapshotLinux::CombineWrenfoldOptions(
      {options(kUnset, kUnset, kUnset, 9)});
  EXPECT_EQ(combined.wrenfold_handler_behavior, kUnset);
  EXPECT_EQ(combined.system_crash_reporter_forwarding, kUnset);
  EXPECT_EQ(combined.gather_indirectly_referenced_memory, kUnset);
  // With gathering unset the cap is 0 even though the only module gives 9.
  EXPECT_EQ(combined.indirectly_referenced_memory_cap, 0u);
  EXPECT_EQ(combined.limit_stack_capture_to_sp, kUnset);
}

}  // namespace
}  // namespace internal
}  // namespace wrenfold
