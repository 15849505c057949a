// Copyright 2026 The Wrenfold Authors
//
// A process that crashes for the snapshot tests. It starts named worker
// threads, installs a signal handler on an alternate stack, and crashes in
// the way its second argument names. The handler fills an
// ExceptionInformation record as a crash-handling client does, writes a
// report (snapshot/linux/test_support/crash_snapshot_child.h) to the descriptor named by the first
// argument, and waits inside the handler to be traced and killed.
//
// Usage: crash_snapshot_child FD KIND MEMORY_CAP TEMP_DIR
// MEMORY_CAP "-" leaves memory around registers unasked for; the bus crash
// maps a file it creates (and removes) in TEMP_DIR.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "client/wrenfold_info.h"
#include "snapshot/linux/test_support/crash_snapshot_child.h"
#include "util/file/file_io.h"
#include "protocol/exception_information.h"

namespace child = wrenfold::test::crash_snapshot_child;

namespace {

child::Report g_report;
wrenfold::ExceptionInformation g_exception_information;
int g_report_fd = -1;

// Workers tell the main thread they are ready here.
int g_ready_pipe[2];

// The alternate signal stack of the main thread.
constexpr size_t kSignalStackSize = 64 * 1024;
alignas(16) char g_signal_stack[kSignalStackSize];

// The file whose mapping the bus crash touches.
void* g_truncated_mapping = nullptr;

pid_t GetTid() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

void HandleCrash(int signo, siginfo_t* siginfo, void* context) {
  volatile int local = signo;
  g_report.handler_stack_local = reinterpret_cast<uintptr_t>(&local);
  g_exception_information.siginfo_address =
      reinterpret_cast<uintptr_t>(siginfo);
  g_exception_information.context_address =
      reinterpret_cast<uintptr_t>(context);
  g_exception_information.thread_id = GetTid();
  g_report.exception_information_address =
      reinterpret_cast<uintptr_t>(&g_exception_information);
  if (!wrenfold::WriteFile(g_report_fd, &g_report, sizeof(g_report))) {
    _exit(EXIT_FAILURE);
  }
  for (;;) {
    pause();
  }
}

void* Worker(void* arg) {
  const int index = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  const std::string name = child::kWorkerName + std::to_string(index);
  if (prctl(PR_SET_NAME, name.c_str()) != 0) {
    _exit(EXIT_FAILURE);
  }
  volatile int local = index;
  g_report.threads[index].tid = GetTid();
  g_report.threads[index].stack_local = reinterpret_cast<uintptr_t>(&local);
  const char ready = 1;
  if (!wrenfold::WriteFile(g_ready_pipe[1], &ready, 1)) {
    _exit(EXIT_FAILURE);
  }
  for (;;) {
    pause();
  }
}

// Each crash is its own function, kept out of line and not the target of a
// tail call, so that a backtrace names it and its caller.

void NoteCrashFrame(volatile int* local) {
  g_report.crash_stack_local = reinterpret_cast<uintptr_t>(local);
}

__attribute__((noinline)) void CrashBySegv() {
  volatile int local = 0;
  NoteCrashFrame(&local);
  // Volatile, so the compiler cannot see the write goes to a fixed,
  // invalid address.
  volatile uintptr_t address = child::kSegvAddress;
  *reinterpret_cast<volatile int*>(address) = local;
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void CrashByAbort() {
  volatile int local = 0;
  NoteCrashFrame(&local);
  abort();
}

// The division is the crash: kept out of the undefined-behaviour checks of
// sanitizer builds, which would end the program before the processor traps.
__attribute__((noinline, no_sanitize_undefined)) void CrashByDivision() {
  volatile int local = 0;
  NoteCrashFrame(&local);
  volatile int dividend = 7;
  volatile int divisor = 0;
  local = dividend / divisor;
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void CrashByTrap() {
  volatile int local = 0;
  NoteCrashFrame(&local);
  __builtin_trap();
}

__attribute__((noinline)) void CrashByBusError() {
  volatile int local = 0;
  NoteCrashFrame(&local);
  *static_cast<volatile char*>(g_truncated_mapping) = 1;
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void Crash(const std::string& kind) {
  if (kind == child::kCrashSegv) {
    CrashBySegv();
  } else if (kind == child::kCrashAbort) {
    CrashByAbort();
  } else if (kind == child::kCrashFpe) {
    CrashByDivision();
  } else if (kind == child::kCrashTrap) {
    CrashByTrap();
  } else if (kind == child::kCrashBus) {
    CrashByBusError();
  }
  asm volatile("" ::: "memory");
}

// Maps a one-page file and truncates it, so touching the mapping raises
// SIGBUS.
void PrepareTruncatedMapping(const std::string& temp_dir) {
  const std::string path = temp_dir + "/truncated";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  const long page = sysconf(_SC_PAGESIZE);
  if (fd < 0 || ftruncate(fd, page) != 0) {
    _exit(EXIT_FAILURE);
  }
  g_truncated_mapping =
      mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (g_truncated_mapping == MAP_FAILED || ftruncate(fd, 0) != 0) {
    _exit(EXIT_FAILURE);
  }
  close(fd);
  unlink(path.c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 5) {
    return EXIT_FAILURE;
  }
  g_report_fd = atoi(argv[1]);
  const std::string kind = argv[2];
  if (strcmp(argv[3], "-") != 0) {
    wrenfold::WrenfoldInfo::GetWrenfoldInfo()
        ->set_gather_indirectly_referenced_memory(
            wrenfold::WrenfoldInfo::kEnabled, static_cast<uint32_t>(atol(argv[3])));
  }
  if (kind == child::kCrashBus) {
    PrepareTruncatedMapping(argv[4]);
    g_report.expected_fault_address =
        reinterpret_cast<uintptr_t>(g_truncated_mapping);
  } else if (kind == child::kCrashSegv) {
    g_report.expected_fault_address = child::kSegvAddress;
  }

  if (prctl(PR_SET_NAME, child::kMainName) != 0 || pipe(g_ready_pipe) != 0) {
    return EXIT_FAILURE;
  }
  volatile int local = 0;
  g_report.threads[0].tid = GetTid();
  g_report.threads[0].stack_local = reinterpret_cast<uintptr_t>(&local);

  for (int index = 1; index <= child::kWorkers; ++index) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Worker,
                       reinterpret_cast<void*>(intptr_t{index})) != 0) {
      return EXIT_FAILURE;
    }
  }
  for (int index = 1; index <= child::kWorkers; ++index) {
    char ready;
    if (read(g_ready_pipe[0], &ready, 1) != 1) {
      return EXIT_FAILURE;
    }
  }

  stack_t signal_stack = {};
  signal_stack.ss_sp = g_signal_stack;
  signal_stack.ss_size = kSignalStackSize;
  g_report.signal_stack_base = reinterpret_cast<uintptr_t>(g_signal_stack);
  g_report.signal_stack_size = kSignalStackSize;
  if (sigaltstack(&signal_stack, nullptr) != 0) {
    return EXIT_FAILURE;
  }
  struct sigaction action = {};
  action.sa_sigaction = HandleCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signo : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS}) {
    if (sigaction(signo, &action, nullptr) != 0) {
      return EXIT_FAILURE;
    }
  }

  Crash(kind);
  return local;
}
