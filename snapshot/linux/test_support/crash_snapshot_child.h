// Copyright 2026 The Wrenfold Authors
//
// The report of the test program crash_snapshot_child, shared with the tests
// that snapshot the program from outside after it crashed.

#ifndef WRENFOLD_SNAPSHOT_LINUX_TEST_SUPPORT_CRASH_SNAPSHOT_CHILD_H_
#define WRENFOLD_SNAPSHOT_LINUX_TEST_SUPPORT_CRASH_SNAPSHOT_CHILD_H_

#include <stdint.h>
#include <sys/types.h>

namespace wrenfold {
namespace test {
namespace crash_snapshot_child {

// How the program crashes: its second argument.
constexpr char kCrashSegv[] = "segv";    // a write to kSegvAddress
constexpr char kCrashAbort[] = "abort";  // abort()
constexpr char kCrashFpe[] = "fpe";      // an integer division by zero
constexpr char kCrashTrap[] = "trap";    // __builtin_trap()
constexpr char kCrashBus[] = "bus";      // a truncated file mapping touched

// The address the segv crash writes to.
constexpr uint64_t kSegvAddress = 0x10;

// Threads started besides the crashing main thread, named kWorkerName plus
// their index (1 ... kWorkers); they wait while the main thread crashes.
constexpr int kWorkers = 2;
constexpr char kMainName[] = "wf-crasher";
constexpr char kWorkerName[] = "wf-waiter-";

// With a third argument N other than "-", the program's info structure
// asks for memory around registers with a budget of N bytes.

// Written by the program's signal handler to the descriptor named by its
// first argument; the handler then waits (on its alternate signal stack)
// until the program is killed.
struct Report {
  struct Thread {
    pid_t tid;
    uint32_t padding;
    uint64_t stack_local;  // address of a variable in the thread's frame
  };

  uint64_t exception_information_address;  // its ExceptionInformation
  uint64_t expected_fault_address;  // what the signal should report, or 0
  uint64_t crash_stack_local;    // a variable of the crashing function
  uint64_t handler_stack_local;  // a variable of the signal handler
  uint64_t signal_stack_base;    // the alternate signal stack
  uint64_t signal_stack_size;
  Thread threads[1 + kWorkers];  // the crashing main thread first
};

}  // namespace crash_snapshot_child
}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_TEST_SUPPORT_CRASH_SNAPSHOT_CHILD_H_
