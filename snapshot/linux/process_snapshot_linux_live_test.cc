// Copyright 2026 The Wrenfold Authors
//
// Snapshots of a really crashed process: the test program
// crash_snapshot_child crashes in each of five ways, its signal handler
// (on an alternate stack) publishes its exception information and waits,
// and the snapshot is built under ptrace as the handler builds it.

#include "snapshot/linux/process_snapshot_linux.h"

#include <signal.h>
#include <stdint.h>
#include <unistd.h>

#include <limits.h>
#include <stdlib.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "gtest/gtest.h"
#include "snapshot/cpu_context.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/linux/test_support/crashed_child.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/thread_snapshot.h"

namespace wrenfold {
namespace {

namespace child = test::crash_snapshot_child;

bool InRange(uint64_t value, uint64_t base, uint64_t size) {
  return value >= base && value - base < size;
}

bool InMemory(uint64_t value, const MemorySnapshot* memory) {
  return InRange(value, memory->Address(), memory->Size());
}

const ModuleSnapshot* ModuleHolding(const ProcessSnapshot& snapshot,
                                    uint64_t address) {
  for (const ModuleSnapshot* module : snapshot.Modules()) {
    if (InRange(address, module->Address(), module->Size())) {
      return module;
    }
  }
  return nullptr;
}

uint64_t TotalSize(const std::vector<const MemorySnapshot*>& memory) {
  uint64_t total = 0;
  for (const MemorySnapshot* piece : memory) {
    total += piece->Size();
  }
  return total;
}

struct CrashCase {
  const char* kind;
  int signo;
  int code;
  enum { kReported, kInstruction, kNone } address;
  bool ip_in_program;  // else in the C library
};

// Names the case in test listings.
void PrintTo(const CrashCase& crash, std::ostream* os) {
  *os << crash.kind;
}

class ProcessSnapshotLinuxCrashTest
    : public testing::TestWithParam<CrashCase> {};

TEST_P(ProcessSnapshotLinuxCrashTest, ExceptionAndThreads) {
  const CrashCase& crash = GetParam();
  test::CrashedChild child;
  ASSERT_TRUE(child.Start(crash.kind));
  const child::Report& report = child.report();

  ProcessSnapshotLinux snapshot;
  ASSERT_TRUE(snapshot.Initialize(child.connection()));
  EXPECT_EQ(snapshot.ProcessID(), child.pid());
  EXPECT_EQ(snapshot.ParentProcessID(), getpid());
  EXPECT_EQ(snapshot.Exception(), nullptr);
  ASSERT_TRUE(
      snapshot.InitializeException(report.exception_information_address, -1));

  // The exception.
  const ExceptionSnapshot* exception = snapshot.Exception();
  ASSERT_TRUE(exception);
  const pid_t crashing_tid = report.threads[0].tid;
  EXPECT_EQ(exception->ThreadID(), static_cast<uint64_t>(crashing_tid));
  EXPECT_EQ(exception->Exception(), static_cast<uint32_t>(crash.signo));
  EXPECT_EQ(exception->ExceptionInfo(), static_cast<uint32_t>(crash.code));
  const CPUContext* context = exception->Context();
  ASSERT_EQ(context->architecture, kCPUArchitectureX86_64);
  const uint64_t ip = context->InstructionPointer();
  switch (crash.address) {
    case CrashCase::kReported:
      EXPECT_EQ(exception->ExceptionAddress(), report.expected_fault_address);
      break;
    case CrashCase::kInstruction:
      EXPECT_EQ(exception->ExceptionAddress(), ip);
      break;
    case CrashCase::kNone:
      EXPECT_EQ(exception->ExceptionAddress(), 0u);
      break;
  }
  if (crash.signo == SIGABRT) {
    // Sent by the process to itself: its own pid and uid, no value.
    const std::vector<uint64_t> expected = {
        static_cast<uint64_t>(child.pid()), getuid(), 0};
    EXPECT_EQ(exception->Codes(), expected);
  } else {
    EXPECT_TRUE(exception->Codes().empty());
  }
  // The floating-point state came along: the x87 and SSE control words
  // hold what every thread starts with.
  EXPECT_EQ(context->x86_64->fxsave.fcw, 0x37f);
  EXPECT_EQ(context->x86_64->fxsave.mxcsr & 0xffc0u, 0x1f80u);

  const ModuleSnapshot* module = ModuleHolding(snapshot, ip);
  ASSERT_TRUE(module) << std::hex << ip;
  if (crash.ip_in_program) {
    char program[PATH_MAX];
    ASSERT_TRUE(realpath(child.program().c_str(), program));
    EXPECT_EQ(module->GetModuleType(), ModuleSnapshot::kModuleTypeExecutable);
    EXPECT_EQ(module->Name(), program);
  } else {
    EXPECT_EQ(base::FilePath(module->Name()).BaseName().value(), "libc.so.6");
  }

  // Nothing asked for memory around registers.
  EXPECT_TRUE(exception->ExtraMemory().empty());

  // The threads, each with its name and a stack that holds its frame.
  const std::vector<const ThreadSnapshot*> threads = snapshot.Threads();
  ASSERT_EQ(threads.size(), 1u + child::kWorkers);
  std::map<uint64_t, const ThreadSnapshot*> by_tid;
  for (const ThreadSnapshot* thread : threads) {
    by_tid[thread->ThreadID()] = thread;
    EXPECT_TRUE(thread->ExtraMemory().empty());
    EXPECT_EQ(thread->SuspendCount(), 0);
    EXPECT_NE(thread->Priority(), -1);
    EXPECT_NE(thread->ThreadSpecificDataAddress(), 0u);
  }
  for (int index = 0; index <= child::kWorkers; ++index) {
    SCOPED_TRACE("thread " + std::to_string(index));
    const child::Report::Thread& expected = report.threads[index];
    ASSERT_EQ(by_tid.count(static_cast<uint64_t>(expected.tid)), 1u);
    const ThreadSnapshot* thread = by_tid[static_cast<uint64_t>(expected.tid)];
    ASSERT_EQ(thread->Context()->architecture, kCPUArchitectureX86_64);
    const MemorySnapshot* stack = thread->Stack();
    ASSERT_TRUE(stack);
    if (index == 0) {
      EXPECT_EQ(thread->ThreadName(), child::kMainName);
      // The crashing thread waits in its handler on the alternate stack;
      // its captured stack is the one it crashed on.
      EXPECT_TRUE(InRange(thread->Context()->StackPointer(),
                          report.signal_stack_base, report.signal_stack_size));
      EXPECT_TRUE(InMemory(context->StackPointer(), stack));
      EXPECT_TRUE(InMemory(report.crash_stack_local, stack));
      EXPECT_TRUE(InMemory(expected.stack_local, stack));
      EXPECT_FALSE(InMemory(report.handler_stack_local, stack));
    } else {
      EXPECT_EQ(thread->ThreadName(),
                child::kWorkerName + std::to_string(index));
      EXPECT_TRUE(InMemory(thread->Context()->StackPointer(), stack));
      EXPECT_TRUE(InMemory(expected.stack_local, stack));
    }
    EXPECT_EQ(snapshot.FindThreadWithStackAddress(expected.stack_local),
              expected.tid);
  }
  EXPECT_EQ(snapshot.FindThreadWithStackAddress(report.crash_stack_local),
            crashing_tid);
  EXPECT_EQ(snapshot.FindThreadWithStackAddress(child::kSegvAddress), -1);

  // Nothing in the client's info structure changes the options.
  WrenfoldInfoClientOptions options;
  snapshot.GetWrenfoldOptions(&options);
  EXPECT_EQ(options.gather_indirectly_referenced_memory, kUnset);
  EXPECT_EQ(options.indirectly_referenced_memory_cap, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Crashes,
    ProcessSnapshotLinuxCrashTest,
    testing::Values(
        CrashCase{child::kCrashSegv, SIGSEGV, SEGV_MAPERR,
                  CrashCase::kReported, true},
        CrashCase{child::kCrashAbort, SIGABRT, SI_TKILL, CrashCase::kNone,
                  false},
        CrashCase{child::kCrashFpe, SIGFPE, FPE_INTDIV,
                  CrashCase::kInstruction, true},
        CrashCase{child::kCrashTrap, SIGILL, ILL_ILLOPN,
                  CrashCase::kInstruction, true},
        CrashCase{child::kCrashBus, SIGBUS, BUS_ADRERR, CrashCase::kReported,
                  true}),
    [](const testing::TestParamInfo<CrashCase>& info) {
      return std::string(info.param.kind);
    });

TEST(ProcessSnapshotLinux, IdentifiersAndAnnotations) {
  test::CrashedChild child;
  ASSERT_TRUE(child.Start(child::kCrashSegv));
  ProcessSnapshotLinux snapshot;
  ASSERT_TRUE(snapshot.Initialize(child.connection()));

  UUID id;
  snapshot.ClientID(&id);
  UUID zero;
  zero.InitializeToZero();
  EXPECT_EQ(id, zero);

  UUID report_id, client_id;
  ASSERT_TRUE(report_id.InitializeWithNew());
  ASSERT_TRUE(client_id.InitializeWithNew());
  snapshot.SetReportID(report_id);
  snapshot.SetClientID(client_id);
  snapshot.ReportID(&id);
  EXPECT_EQ(id, report_id);
  snapshot.ClientID(&id);
  EXPECT_EQ(id, client_id);

  snapshot.AddAnnotation("prod", "first");
  snapshot.AddAnnotation("ver", "1.0");
  snapshot.AddAnnotation("prod", "second");
  const std::map<std::string, std::string> expected = {{"prod", "second"},
                                                       {"ver", "1.0"}};
  EXPECT_EQ(snapshot.AnnotationsSimpleMap(), expected);

  // Timestamps: the snapshot was taken after the process started.
  timeval snapshot_time, start_time;
  snapshot.SnapshotTime(&snapshot_time);
  snapshot.ProcessStartTime(&start_time);
  EXPECT_GT(snapshot_time.tv_sec, 0);
  EXPECT_LE(start_time.tv_sec, snapshot_time.tv_sec + 1);

  EXPECT_TRUE(snapshot.System());
  EXPECT_TRUE(snapshot.Memory());
  EXPECT_TRUE(snapshot.UnloadedModules().empty());
  EXPECT_TRUE(snapshot.MemoryMap().empty());
  EXPECT_TRUE(snapshot.Handles().empty());
  EXPECT_TRUE(snapshot.ExtraMemory().empty());
}

TEST(ProcessSnapshotLinux, ExceptionForUnknownThread) {
  test::CrashedChild child;
  ASSERT_TRUE(child.Start(child::kCrashSegv));
  ProcessSnapshotLinux snapshot;
  ASSERT_TRUE(snapshot.Initialize(child.connection()));
  // No thread of this ID exists; the exception is still read.
  EXPECT_FALSE(snapshot.InitializeException(
      child.report().exception_information_address, INT_MAX));
  ASSERT_TRUE(snapshot.Exception());
  EXPECT_EQ(snapshot.Exception()->Exception(),
            static_cast<uint32_t>(SIGSEGV));
  EXPECT_EQ(snapshot.Threads().size(), 1u + child::kWorkers);
}

TEST(ProcessSnapshotLinux, UnreadableExceptionInformation) {
  test::CrashedChild child;
  ASSERT_TRUE(child.Start(child::kCrashSegv));
  ProcessSnapshotLinux snapshot;
  ASSERT_TRUE(snapshot.Initialize(child.connection()));
  EXPECT_FALSE(snapshot.InitializeException(child::kSegvAddress, -1));
  EXPECT_EQ(snapshot.Exception(), nullptr);
}

// Memory around registers, within the budget the client set: each thread
// in turn, then the exception, until the budget is spent; the last capture
// may go over by less than one window. The crashing thread's snapshot is
// replaced without such memory (its registers are those of its signal
// handler); what it had spent goes to the exception.
TEST(ProcessSnapshotLinux, MemoryAroundRegistersWithinBudget) {
  for (const uint32_t cap : {1000u, 1u << 20}) {
    SCOPED_TRACE("cap " + std::to_string(cap));
    test::CrashedChild child;
    ASSERT_TRUE(child.Start(child::kCrashSegv, cap));
    ProcessSnapshotLinux snapshot;
    ASSERT_TRUE(snapshot.Initialize(child.connection()));
    ASSERT_TRUE(snapshot.InitializeException(
        child.report().exception_information_address, -1));

    WrenfoldInfoClientOptions options;
    snapshot.GetWrenfoldOptions(&options);
    EXPECT_EQ(options.gather_indirectly_referenced_memory, kEnabled);

    uint64_t total = 0;
    for (const ThreadSnapshot* thread : snapshot.Threads()) {
      const std::vector<const MemorySnapshot*> extra = thread->ExtraMemory();
      for (const MemorySnapshot* piece : extra) {
        // Nothing that is already part of the thread's stack.
        const MemorySnapshot* stack = thread->Stack();
        EXPECT_FALSE(piece->Address() >= stack->Address() &&
                     piece->Address() + piece->Size() <=
                         stack->Address() + stack->Size());
        EXPECT_LE(piece->Size(), 512u);
      }
      total += TotalSize(extra);
    }
    const std::vector<const MemorySnapshot*> exception_extra =
        snapshot.Exception()->ExtraMemory();
    total += TotalSize(exception_extra);

    // Every thread's instruction pointer lies in readable code: there is
    // always more to capture than 1000 bytes.
    EXPECT_GE(total, std::min<uint64_t>(cap, 1000));
    EXPECT_LT(total, uint64_t{cap} + 512);
    // What remains of the budget is what was not used.
    EXPECT_EQ(options.indirectly_referenced_memory_cap,
              total >= cap ? 0 : cap - total);

    if (cap == 1000) {
      // The crashing thread, first in line, spent the whole budget; its
      // snapshot was replaced, and the budget went to the exception.
      for (const ThreadSnapshot* thread : snapshot.Threads()) {
        EXPECT_TRUE(thread->ExtraMemory().empty());
      }
      EXPECT_GE(TotalSize(exception_extra), 1000u);
    } else {
      // Around the faulting instruction.
      const uint64_t ip = snapshot.Exception()->Context()->InstructionPointer();
      bool found = false;
      for (const MemorySnapshot* piece : exception_extra) {
        found |= InMemory(ip, piece) && piece->Address() == ip - 128 &&
                 piece->Size() == 512;
      }
      EXPECT_TRUE(found);
    }
  }
}

}  // namespace
}  // namespace wrenfold
