// Copyright 2026 The Wrenfold Authors
//
// The process reader over made-up processes: stack regions from memory maps
// that a real process cannot be made to have on demand, thread names and
// times from fixture /proc files, and modules of 32- and 64-bit processes
// (32-bit programs cannot run on the test machines) with hostile loader
// lists. A real child is read in process_reader_linux_live_test.cc.

#include "snapshot/linux/process_reader_linux.h"

#include <elf.h>
#include <stdint.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "snapshot/elf/test_support/elf_image_builder.h"
#include "snapshot/linux/debug_rendezvous.h"
#include "util/linux/test_support/fake_ptrace_connection.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using test::ElfImageBuilder;
using test::FakePtraceConnection;
using test::LogCapture;
using Thread = ProcessReaderLinux::Thread;
using Module = ProcessReaderLinux::Module;

// Above any pid_max, so the scheduling queries, which go to the kernel,
// never meet a real thread.
constexpr pid_t kPid = 0x3fff0000;
// A second thread ID, one above kPid and so also above any pid_max.
constexpr pid_t kOtherTid = kPid + 1;

// Builds a path inside the made-up process's /proc directory, e.g. "/proc/<kPid>/maps" for "maps".
std::string ProcPath(const std::string& leaf) {
  return "/proc/" + std::to_string(kPid) + "/" + leaf;
}

// A connection to a made-up process with the given maps file.
void SetUpProcess(FakePtraceConnection* connection, const std::string& maps) {
  // Initialize reads this status file for the parent ID (1 here) and the IDs; without it
  // Initialize fails, as InitializeFailsWithoutStatusOrMaps checks.
  connection->SetFileContents(ProcPath("status"),
                              "PPid:\t1\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n"
                              "Groups:\t \n");
  // The memory map the reader parses during Initialize and then searches for each thread's stack.
  connection->SetFileContents(ProcPath("maps"), maps);
}

// Registers for a fake thread: a 64-bit thread gets rsp and fs_base, a 32-bit one only esp
// (truncated to 32 bits); the TLS address is set for both widths, since the reader compares stack
// regions against it.
ThreadInfo MakeThreadInfo(bool is_64_bit, uint64_t sp, uint64_t tls) {
  ThreadInfo info;
  if (is_64_bit) {
    info.thread_context.t64.rsp = sp;
    info.thread_context.t64.fs_base = tls;
  } else {
    info.thread_context.t32.esp = static_cast<uint32_t>(sp);
  }
  info.thread_specific_data_address = tls;
  return info;
}

// Linear search by thread ID over an already enumerated list; returns nullptr when no thread
// matches.
const Thread* FindThread(const std::vector<Thread>& threads, pid_t tid) {
  for (const Thread& thread : threads) {
    if (thread.tid == tid) {
      return &thread;
    }
  }
  return nullptr;
}

// Each case builds a fresh fake process with one maps file and one thread, then checks the stack
// region the reader derives from that thread's stack pointer, TLS base and the mappings around it.
TEST(ProcessReaderLinux, StackRegions) {
  // The expected size in the capped cases, equal to kMaxStackRegionSize.
  constexpr uint64_t k8MiB = 8 * 1024 * 1024;
  struct Case {
    const char* what;
    bool is_64_bit;
    const char* maps;
    // When false, a main thread with a zero stack pointer is added first, so the case's thread is
    // a secondary one and its TLS base may cut the region.
    bool main_thread;  // otherwise a second thread
    // The region normally starts 128 bytes below this for a 64-bit thread: sp 0x7f0000008000 gives
    // start 0x7f0000007f80 and, up to the mapping end 0x7f0000010000, size 0x8000 + 128. A 32-bit
    // thread gets no red zone, so the region starts at sp itself.
    uint64_t sp;
    // A secondary thread's region ends at its TLS base when that lies above sp inside the region:
    // TLS 0x7f000000f000 with start 0x7f0000008000 gives size 0x7000. A TLS base at or past the
    // region's end, or that of the main thread, leaves it uncut.
    uint64_t tls;
    // The red zone is kept only when the mapping below is a readable anonymous continuation: sp
    // 0x7f0000010040 then starts at 0x7f000000ffc0; below a guard page, a file mapping or nothing
    // it is clamped to 0x7f0000010000. An sp 0x440 below the [stack] mapping lies within
    // kStackGuardGap, so the whole stack mapping is taken; 0x100008 below is past the gap and
    // yields nothing.
    uint64_t start;  // expected region
    // Zero means no region was found, which must come with a "no stack mapping" warning. On the
    // signal-stack slab, sp 0x7f000000a000 sits 0x9000 into the slab, in the 0x4000-byte stack at
    // 0x7f0000009000; the region runs from sp - 0x80 to that stack's end at 0x7f000000d000, i.e.
    // 0x3080 bytes.
    uint64_t size;
  };
  // Growth upwards covers adjacent readable anonymous mappings, named ones such as [anon:x]
  // included, and stops at the first file mapping, the first unreadable one or the 8 MiB cap above
  // the start. An sp inside a guard page takes the readable mapping just above it.
  const Case kCases[] = {
      {"inside an anonymous mapping, with the red zone", true,
       "7f0000000000-7f0000010000 rw-p 00000000 00:00 0 \n", true,
       0x7f0000008000, 0, 0x7f0000008000 - 128, 0x8000 + 128},
      {"the main stack", true,
       "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0 [stack]\n", true,
       0x7ffd00020000, 0, 0x7ffd00020000 - 128, 0x1000 + 128},
      {"red zone reaching into a continuing mapping below", true,
       "7f000000f000-7f0000010000 rw-p 00000000 00:00 0 \n"
       "7f0000010000-7f0000020000 rw-p 00000000 00:00 0 \n",
       true, 0x7f0000010040, 0, 0x7f000000ffc0, 0x10040},
      {"red zone reaching into a guard page", true,
       "7f000000f000-7f0000010000 ---p 00000000 00:00 0 \n"
       "7f0000010000-7f0000020000 rw-p 00000000 00:00 0 \n",
       true, 0x7f0000010040, 0, 0x7f0000010000, 0x10000},
      {"red zone reaching into another file", true,
       "7f000000f000-7f0000010000 r--p 00000000 08:01 1234 /lib/x.so\n"
       "7f0000010000-7f0000020000 rw-p 00000000 00:00 0 \n",
       true, 0x7f0000010040, 0, 0x7f0000010000, 0x10000},
      {"red zone reaching below every mapping", true,
       "7f0000010000-7f0000020000 rw-p 00000000 00:00 0 \n", true,
       0x7f0000010010, 0, 0x7f0000010000, 0x10000},
      {"in a guard page: the mapping above", true,
       "7f0000000000-7f0000001000 ---p 00000000 00:00 0 \n"
       "7f0000001000-7f0000010000 rw-p 00000000 00:00 0 \n",
       true, 0x7f0000000800, 0, 0x7f0000001000, 0xf000},
      {"in a guard page with nothing readable above", true,
       "7f0000000000-7f0000001000 ---p 00000000 00:00 0 \n"
       "7f0000001000-7f0000002000 ---p 00000000 00:00 0 \n",
       true, 0x7f0000000800, 0, 0, 0},
      {"outside every mapping", true,
       "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n", true,
       0x7f0000008000, 0, 0, 0},
      {"overflowed into the gap below the main stack", true,
       "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0 [stack]\n", true,
       0x7ffd00000000 - 0x440, 0, 0x7ffd00000000, 0x21000},
      {"far below a stack: not an overflow of it", true,
       "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0 [stack]\n", true,
       0x7ffd00000000 - 0x100008, 0, 0, 0},
      {"in a gap below an unreadable mapping", true,
       "7f0000010000-7f0000011000 ---p 00000000 00:00 0 \n", true,
       0x7f000000f000, 0, 0, 0},
      {"grows over anonymous mappings above, not into a file", true,
       "7f0000000000-7f0000010000 rw-p 00000000 00:00 0 \n"
       "7f0000010000-7f0000020000 rw-p 00000000 00:00 0 \n"
       "7f0000020000-7f0000030000 rw-p 00000000 00:00 0 [anon:x]\n"
       "7f0000030000-7f0000040000 rw-p 00000000 08:01 77 /lib/y.so\n",
       true, 0x7f0000008080, 0, 0x7f0000008000, 0x28000},
      {"stops at an unreadable mapping above", true,
       "7f0000000000-7f0000010000 rw-p 00000000 00:00 0 \n"
       "7f0000010000-7f0000011000 ---p 00000000 00:00 0 \n"
       "7f0000011000-7f0000020000 rw-p 00000000 00:00 0 \n",
       true, 0x7f0000008080, 0, 0x7f0000008000, 0x8000},
      {"capped above its start", true,
       "7f0000000000-7f0000010000 rw-p 00000000 00:00 0 \n"
       "7f0000010000-7f0004000000 rw-p 00000000 00:00 0 \n",
       true, 0x7f0000008080, 0, 0x7f0000008000, k8MiB},
      {"a single huge mapping is capped too", true,
       "7f0000000000-7f0100000000 rw-p 00000000 00:00 0 \n", true,
       0x7f0000000080, 0, 0x7f0000000000, k8MiB},
      {"on one of the library's signal stacks: that stack only", true,
       "7f0000000000-7f0000001000 ---p 00000000 00:00 0 \n"
       "7f0000001000-7f0000041000 rw-p 00000000 00:05 99 "
       "/memfd:wrenfold-signal-stacks-16384 (deleted)\n"
       "7f0000041000-7f0000042000 ---p 00000000 00:00 0 \n",
       false, 0x7f000000a000, 0x7f00f0000000, 0x7f0000009f80, 0x3080},
      {"red zone kept within the slab's lowest signal stack", true,
       "7f0000000000-7f0000001000 ---p 00000000 00:00 0 \n"
       "7f0000001000-7f0000041000 rw-p 00000000 00:05 99 "
       "/memfd:wrenfold-signal-stacks-16384 (deleted)\n",
       false, 0x7f0000001040, 0x7f00f0000000, 0x7f0000001000, 0x4000},
      {"another thread's region ends at its TLS", true,
       "7f0000000000-7f0000010000 rw-p 00000000 00:00 0 \n", false,
       0x7f0000008080, 0x7f000000f000, 0x7f0000008000, 0x7000},
      {"the main thread's region is not cut at its TLS", true,
       "7f0000000000-7f0000010000 rw-p 00000000 00:00 0 \n", true,
       0x7f0000008080, 0x7f000000f000, 0x7f0000008000, 0x8000},
      {"a TLS base above the region leaves it", true,
       "7f0000000000-7f0000010000 rw-p 00000000 00:00 0 \n", false,
       0x7f0000008080, 0x7f0000010000, 0x7f0000008000, 0x8000},
      {"no red zone for a 32-bit thread", false,
       "f7000000-f7010000 rw-p 00000000 00:00 0 \n", true, 0xf7008000, 0,
       0xf7008000, 0x8000},
      {"32-bit thread in a guard page", false,
       "f7000000-f7001000 ---p 00000000 00:00 0 \n"
       "f7001000-f7010000 rw-p 00000000 00:00 0 \n",
       false, 0xf7000010, 0, 0xf7001000, 0xf000},
  };
  // Every case gets its own connection and reader, so no state from one case leaks into the next.
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.what);
    FakePtraceConnection connection(kPid, test.is_64_bit);
    SetUpProcess(&connection, test.maps);
    const pid_t tid = test.main_thread ? kPid : kOtherTid;
    if (!test.main_thread) {
      connection.AddThread(kPid, MakeThreadInfo(test.is_64_bit, 0, 0));
    }
    connection.AddThread(tid,
                         MakeThreadInfo(test.is_64_bit, test.sp, test.tls));

    ProcessReaderLinux reader;
    ASSERT_TRUE(reader.Initialize(&connection));
    // Captures the warnings logged during enumeration, which the empty-region check below looks
    // for.
    LogCapture capture;
    const Thread* thread = FindThread(reader.Threads(), tid);
    const std::vector<std::string> messages = capture.Messages();
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->stack_region_address, test.start);
    EXPECT_EQ(thread->stack_region_size, test.size);
    // An empty region must be accompanied by the warning, never silent.
    if (test.size == 0) {
      EXPECT_NE(std::find(messages.begin(), messages.end(),
                          "no stack mapping"),
                messages.end());
    }
  }
}

// Threads come main thread first, then in the kernel's order, each attached
// through the connection; names come from the stat line (which may hold
// parentheses of their own), and an unreadable one leaves the thread in the
// list.
TEST(ProcessReaderLinux, ThreadsNamesAndAttachment) {
  // A single large anonymous mapping, so every thread's stack lookup succeeds.
  const std::string maps = "7f0000000000-7f0000100000 rw-p 00000000 00:00 0 \n";
  FakePtraceConnection connection(kPid, true);
  SetUpProcess(&connection, maps);
  // Threads are added with a secondary thread first, so the reader's main-thread-first order is
  // not simply the fake's order.
  connection.AddThread(kOtherTid, MakeThreadInfo(true, 0x7f0000001000, 0));
  connection.AddThread(kPid, MakeThreadInfo(true, 0x7f0000002000, 0));
  connection.AddThread(kOtherTid + 1, MakeThreadInfo(true, 0x7f0000003000, 0));
  connection.SetFileContents(
      ProcPath("task/" + std::to_string(kPid) + "/stat"),
      std::to_string(kPid) + " (main) S 1\n");
  // The name itself holds parentheses, so it must be taken up to the last closing parenthesis; the
  // third thread has no stat file at all.
  connection.SetFileContents(
      ProcPath("task/" + std::to_string(kOtherTid) + "/stat"),
      std::to_string(kOtherTid) + " (worker (one)) S 1\n");

  ProcessReaderLinux reader;
  ASSERT_TRUE(reader.Initialize(&connection));
  EXPECT_EQ(reader.ProcessID(), kPid);
  EXPECT_EQ(reader.ParentProcessID(), 1);
  EXPECT_TRUE(reader.Is64Bit());
  EXPECT_TRUE(reader.AbortMessage().empty());

  LogCapture capture;
  const std::vector<Thread>& threads = reader.Threads();
  // Drains the captured log; the warnings about the unreadable stat file are not under test here.
  capture.Messages();
  ASSERT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads[0].tid, kPid);
  EXPECT_EQ(threads[0].name, "main");
  EXPECT_EQ(threads[0].thread_info.thread_context.t64.rsp, 0x7f0000002000u);
  EXPECT_EQ(threads[1].tid, kOtherTid);
  EXPECT_EQ(threads[1].name, "worker (one)");
  EXPECT_EQ(threads[2].tid, kOtherTid + 1);
  EXPECT_EQ(threads[2].name, "");
  // The third thread still gets its stack, sp minus the 128-byte red zone, despite lacking a stat
  // line.
  EXPECT_EQ(threads[2].stack_region_address, 0x7f0000003000u - 128);
  for (const Thread& thread : threads) {
    // The made-up stat lines end after the state.
    EXPECT_FALSE(thread.have_priorities);
    EXPECT_FALSE(thread.have_times);
  }
  // Every enumerated thread, main thread included, must be attached through the connection.
  EXPECT_EQ(connection.attached(),
            (std::set<pid_t>{kPid, kOtherTid, kOtherTid + 1}));

  // Enumerated once, each stat line read once: a second call reads nothing
  // again.
  const std::string main_stat =
      ProcPath("task/" + std::to_string(kPid) + "/stat");
  // The stat line was read exactly once during enumeration; the repeat call below must return the
  // same vector without touching the file.
  EXPECT_EQ(connection.file_read_count(main_stat), 1u);
  EXPECT_EQ(&reader.Threads(), &threads);
  EXPECT_EQ(connection.file_read_count(main_stat), 1u);
}

// A main thread whose registers cannot be read is left out with a warning;
// the other threads are still read.
TEST(ProcessReaderLinux, UnreadableMainThread) {
  FakePtraceConnection connection(kPid, true);
  SetUpProcess(&connection,
               "7f0000000000-7f0000100000 rw-p 00000000 00:00 0 \n");
  // Only a secondary thread is registered with the fake, so reading the main thread's registers
  // fails.
  connection.AddThread(kOtherTid, MakeThreadInfo(true, 0x7f0000001000, 0));
  ProcessReaderLinux reader;
  ASSERT_TRUE(reader.Initialize(&connection));
  LogCapture capture;
  const std::vector<Thread>& threads = reader.Threads();
  const std::vector<std::string> messages = capture.Messages();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].tid, kOtherTid);
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "Couldn't initialize main thread."),
            messages.end());
}

// The handler cannot trace itself.
TEST(ProcessReaderLinux, OwnProcessHasNoThreads) {
  // The fake targets this test's own process ID, which the reader refuses with a single "not
  // implemented" log line and no threads.
  const pid_t self = getpid();
  FakePtraceConnection connection(self, true);
  connection.SetFileContents(
      "/proc/" + std::to_string(self) + "/status",
      "PPid:\t1\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nGroups:\t \n");
  connection.SetFileContents("/proc/" + std::to_string(self) + "/maps", "");
  connection.AddThread(self, MakeThreadInfo(true, 0, 0));
  ProcessReaderLinux reader;
  ASSERT_TRUE(reader.Initialize(&connection));
  LogCapture capture;
  EXPECT_TRUE(reader.Threads().empty());
  EXPECT_EQ(capture.Messages(), std::vector<std::string>{"not implemented"});
}

// Once with no files at all, once with a valid status file but a maps file that cannot be parsed;
// Initialize must fail both times.
TEST(ProcessReaderLinux, InitializeFailsWithoutStatusOrMaps) {
  for (const bool have_status : {false, true}) {
    SCOPED_TRACE(have_status ? "no maps" : "no status");
    FakePtraceConnection connection(kPid, true);
    if (have_status) {
      SetUpProcess(&connection, "");
      // Overrides the empty maps that SetUpProcess just wrote with a line that is not in maps
      // format.
      connection.SetFileContents(ProcPath("maps"), "not a maps line");
    }
    ProcessReaderLinux reader;
    LogCapture capture;
    EXPECT_FALSE(reader.Initialize(&connection));
  }
}

// A stat line of thread |tid| with the given user and system clock ticks,
// nice value 5, real-time priority 0 and policy SCHED_BATCH (3).
std::string StatLine(pid_t tid, long user_ticks, long system_ticks) {
  // The nested parentheses check that fields after the name are counted from its last closing
  // parenthesis.
  return std::to_string(tid) + " (a (b) c) S 1 1 1 0 -1 0 0 0 0 0 " +
         std::to_string(user_ticks) + " " + std::to_string(system_ticks) +
         " 0 0 25 5 1 0 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 3 0 0\n";
}

TEST(ProcessReaderLinux, CPUTimesSumTheEnumeratedThreads) {
  // Clock ticks per second, which converts the stat line's tick counts into timevals; the tick
  // counts below are chosen as fractions of it.
  const long ticks = sysconf(_SC_CLK_TCK);
  ASSERT_GT(ticks, 0);
  FakePtraceConnection connection(kPid, true);
  SetUpProcess(&connection,
               "7f0000000000-7f0000100000 rw-p 00000000 00:00 0 \n");
  connection.AddThread(kPid, MakeThreadInfo(true, 0x7f0000001000, 0));
  connection.AddThread(kOtherTid, MakeThreadInfo(true, 0x7f0000002000, 0));
  const std::string main_stat = "/proc/" + std::to_string(kPid) + "/task/" +
                                std::to_string(kPid) + "/stat";
  const std::string other_stat = "/proc/" + std::to_string(kPid) + "/task/" +
                                 std::to_string(kOtherTid) + "/stat";
  // 1.5 s + 0.7 s of user time carries into whole seconds.
  connection.SetFileContents(main_stat,
                             StatLine(kPid, ticks * 3 / 2, ticks * 2));
  connection.SetFileContents(other_stat,
                             StatLine(kOtherTid, ticks * 7 / 10, ticks / 10));

  ProcessReaderLinux reader;
  ASSERT_TRUE(reader.Initialize(&connection));

  // Before the threads are enumerated there is nothing to sum.
  timeval user = {1, 1};
  timeval system = {1, 1};
  ASSERT_TRUE(reader.CPUTimes(&user, &system));
  EXPECT_EQ(user.tv_sec, 0);
  EXPECT_EQ(user.tv_usec, 0);
  EXPECT_EQ(system.tv_sec, 0);
  EXPECT_EQ(system.tv_usec, 0);
  // Before enumeration CPUTimes reads no stat file at all.
  EXPECT_EQ(connection.file_read_count(main_stat), 0u);

  {
    // Scoped so that the log from enumeration stays out of the checks below.
    LogCapture capture;
    ASSERT_EQ(reader.Threads().size(), 2u);
  }
  // The same read gave the name and the scheduling values.
  for (const Thread& thread : reader.Threads()) {
    EXPECT_EQ(thread.name, "a (b) c");
    ASSERT_TRUE(thread.have_priorities);
    EXPECT_EQ(thread.nice_value, 5);
    EXPECT_EQ(thread.static_priority, 0);
    EXPECT_EQ(thread.sched_policy, 3);
  }
  ASSERT_TRUE(reader.CPUTimes(&user, &system));
  EXPECT_EQ(user.tv_sec, 2);
  EXPECT_EQ(user.tv_usec, 200000);
  EXPECT_EQ(system.tv_sec, 2);
  EXPECT_EQ(system.tv_usec, 100000);
  // Summed from what the enumeration read: no line is read twice.
  EXPECT_EQ(connection.file_read_count(main_stat), 1u);
  EXPECT_EQ(connection.file_read_count(other_stat), 1u);

  // A thread whose times could not be read makes the sum fail.
  ProcessReaderLinux second_reader;
  // An empty stat line for the second thread: it stays in the list, but its times are not valid.
  connection.SetFileContents(other_stat, "");
  ASSERT_TRUE(second_reader.Initialize(&connection));
  LogCapture capture;
  ASSERT_EQ(second_reader.Threads().size(), 2u);
  // One thread without valid times makes the whole sum fail.
  EXPECT_FALSE(second_reader.CPUTimes(&user, &system));
}

}  // namespace
}  // namespace wrenfold
