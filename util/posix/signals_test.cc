// Copyright 2026 The Wrenfold Authors

#include "util/posix/signals.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/test_support/log_capture.h"

namespace wrenfold {
namespace {

using testing::Contains;
using testing::EndsWith;

siginfo_t MakeSiginfo(int signo, int code) {
  siginfo_t siginfo = {};
  siginfo.si_signo = signo;
  siginfo.si_code = code;
  return siginfo;
}

TEST(Signals, WillSignalReraiseAutonomously) {
  static constexpr struct {
    int signo;
    int code;
    bool expected;
  } kCases[] = {
      {SIGSEGV, SEGV_MAPERR, true},
      {SIGSEGV, SEGV_ACCERR, true},
      {SIGBUS, BUS_ADRERR, true},
      {SIGFPE, FPE_INTDIV, true},
      {SIGILL, ILL_ILLOPN, true},
      {SIGSEGV, SI_KERNEL, false},  // e.g. a general protection fault
      {SIGSEGV, SI_USER, false},    // kill
      {SIGSEGV, SI_TKILL, false},   // tgkill, raise
      {SIGSEGV, SI_QUEUE, false},   // sigqueue
      {SIGABRT, SI_TKILL, false},
      {SIGTRAP, TRAP_BRKPT, false},  // does not recur: the trap was executed
      {SIGSYS, 1, false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(testing::Message() << test.signo << " " << test.code);
    const siginfo_t siginfo = MakeSiginfo(test.signo, test.code);
    EXPECT_EQ(Signals::WillSignalReraiseAutonomously(&siginfo), test.expected);
  }
}

TEST(Signals, Families) {
  const std::vector<int> crash = {SIGABRT, SIGBUS,  SIGFPE,  SIGILL,
                                  SIGQUIT, SIGSEGV, SIGSYS,  SIGTRAP,
                                  SIGXCPU, SIGXFSZ};
  const std::vector<int> terminate = {
      SIGALRM, SIGHUP,  SIGINT,    SIGPIPE, SIGPROF,   SIGTERM,
      SIGUSR1, SIGUSR2, SIGVTALRM, SIGPWR,  SIGSTKFLT, SIGIO};
  for (int sig = -1; sig <= 65; ++sig) {
    SCOPED_TRACE(sig);
    const bool is_crash =
        std::find(crash.begin(), crash.end(), sig) != crash.end();
    const bool is_terminate =
        std::find(terminate.begin(), terminate.end(), sig) != terminate.end();
    EXPECT_EQ(Signals::IsCrashSignal(sig), is_crash);
    EXPECT_EQ(Signals::IsTerminateSignal(sig), is_terminate);
  }
}

TEST(Signals, OldActionsSlots) {
  Signals::OldActions old_actions;
  EXPECT_EQ(old_actions.ActionForSignal(0), nullptr);
  EXPECT_EQ(old_actions.ActionForSignal(65), nullptr);
  EXPECT_EQ(old_actions.ActionForSignal(Signals::kSimulatedSigno), nullptr);
  ASSERT_NE(old_actions.ActionForSignal(1), nullptr);
  EXPECT_EQ(old_actions.ActionForSignal(64) - old_actions.ActionForSignal(1),
            63);
  // Unwritten slots hold the default action.
  EXPECT_EQ(old_actions.ActionForSignal(SIGSEGV)->sa_handler, SIG_DFL);
}

TEST(Signals, FailuresAreReported) {
  // SIGKILL's action cannot be changed, so every installation fails.
  test::LogCapture log;
  EXPECT_FALSE(Signals::InstallHandler(
      SIGKILL, [](int, siginfo_t*, void*) {}, 0, nullptr));
  EXPECT_THAT(log.Messages(),
              Contains(EndsWith("sigaction 9: Invalid argument (22)")));

  EXPECT_FALSE(Signals::InstallDefaultHandler(SIGKILL));
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  EXPECT_FALSE(Signals::RestoreOrResetHandler(SIGKILL, &action));
  // Without an old action the result is true whatever happened.
  EXPECT_TRUE(Signals::RestoreOrResetHandler(SIGKILL, nullptr));
}

void MarkerHandler(int, siginfo_t*, void*) {}
void InstalledHandler(int, siginfo_t*, void*) {}

// Checks the installers in this process's current actions. Returns the
// failures, one per line.
std::string CheckInstallers() {
  std::string failures;
  auto expect = [&failures](bool condition, const std::string& what) {
    if (!condition)
      failures += what + "\n";
  };
  auto current = [](int sig) {
    struct sigaction action;
    sigaction(sig, nullptr, &action);
    return action;
  };

  struct sigaction marker = {};
  marker.sa_sigaction = MarkerHandler;
  marker.sa_flags = SA_SIGINFO;
  sigaction(SIGSEGV, &marker, nullptr);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGABRT, &ignore, nullptr);

  Signals::OldActions old_actions;
  const std::set<int> unhandled = {SIGSEGV};
  expect(Signals::InstallCrashHandlers(
             InstalledHandler, SA_ONSTACK, &old_actions, &unhandled),
         "InstallCrashHandlers failed");
  for (int sig = 1; sig < 32; ++sig) {
    const struct sigaction action = current(sig);
    const bool installed = action.sa_sigaction == InstalledHandler;
    const std::string name = std::to_string(sig);
    if (Signals::IsCrashSignal(sig) && sig != SIGSEGV) {
      expect(installed, name + " not installed");
      expect((action.sa_flags & (SA_SIGINFO | SA_ONSTACK)) ==
                 (SA_SIGINFO | SA_ONSTACK),
             name + " flags");
    } else {
      expect(!installed, name + " installed");
    }
  }
  expect(current(SIGSEGV).sa_sigaction == MarkerHandler, "SIGSEGV touched");
  expect(old_actions.ActionForSignal(SIGSEGV)->sa_handler == SIG_DFL,
         "SIGSEGV slot written");
  expect(old_actions.ActionForSignal(SIGABRT)->sa_handler == SIG_IGN,
         "SIGABRT old action not saved");

  expect(Signals::InstallTerminateHandlers(InstalledHandler, 0, nullptr),
         "InstallTerminateHandlers failed");
  for (int sig = 1; sig < 32; ++sig) {
    if (Signals::IsTerminateSignal(sig)) {
      expect(current(sig).sa_sigaction == InstalledHandler,
             std::to_string(sig) + " not installed");
    }
  }

  // Restoring puts the saved action back.
  expect(Signals::RestoreOrResetHandler(
             SIGABRT, old_actions.ActionForSignal(SIGABRT)),
         "RestoreOrResetHandler failed");
  expect(current(SIGABRT).sa_handler == SIG_IGN, "SIGABRT not restored");
  return failures;
}

TEST(SignalsDeathTest, InstallersSkipUnhandledSignalsAndSaveOldActions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Run where changing every action cannot disturb the test runner.
  EXPECT_EXIT(
      {
        const std::string failures = CheckInstallers();
        fputs(failures.c_str(), stderr);
        _exit(failures.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "");
}

// The re-raise tests install a first handler that passes the signal on with
// RestoreHandlerAndReraiseSignalOnReturn() to a second handler, which reports
// the information it received on standard error and passes it on to the
// default action in the same way.

Signals::OldActions g_old_actions;

// Appends |value| in decimal to |buffer| at |*length|; signal-safe.
void AppendNumber(char* buffer, size_t* length, long value) {
  if (value < 0) {
    buffer[(*length)++] = '-';
    value = -value;
  }
  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (count)
    buffer[(*length)++] = digits[--count];
}

void AppendText(char* buffer, size_t* length, const char* text) {
  while (*text)
    buffer[(*length)++] = *text++;
}

void SecondHandler(int, siginfo_t* siginfo, void*) {
  char line[128];
  size_t length = 0;
  AppendText(line, &length, "second handler: signal ");
  AppendNumber(line, &length, siginfo->si_signo);
  AppendText(line, &length, " code ");
  AppendNumber(line, &length, siginfo->si_code);
  if (siginfo->si_signo == SIGSEGV) {
    AppendText(line, &length, " address ");
    AppendNumber(
        line, &length, reinterpret_cast<long>(siginfo->si_addr));
  }
  AppendText(line, &length, "\n");
  [[maybe_unused]] ssize_t rv = write(STDERR_FILENO, line, length);
  Signals::RestoreHandlerAndReraiseSignalOnReturn(siginfo, nullptr);
}

void FirstHandler(int signo, siginfo_t* siginfo, void*) {
  Signals::RestoreHandlerAndReraiseSignalOnReturn(
      siginfo, g_old_actions.ActionForSignal(signo));
}

// An address in the unmapped first page. Volatile so the optimizer cannot
// see the store's target and reject it at compile time.
volatile long kFaultAddress = 16;

__attribute__((no_sanitize("address", "undefined"), noinline)) void Fault() {
  *reinterpret_cast<volatile int*>(kFaultAddress) = 1;
}

// Makes the given system calls fail with EPERM in this process, the way
// kernels and sandboxes that refuse a queued signal do.
void RefuseSystemCalls(const std::vector<long>& numbers) {
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (long number : numbers) {
    filter.push_back(BPF_JUMP(
        BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program = {static_cast<unsigned short>(filter.size()),
                        filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
    perror("seccomp");
    _exit(2);
  }
}

enum class Trigger { kFault, kKill };
enum class Refusal { kNone, kQueue, kQueueAndRaise };

// Runs in the death-test child: installs the two handlers and delivers |sig|.
[[noreturn]] void RunReraise(int sig, Trigger trigger, Refusal refusal) {
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);

  if (!Signals::InstallHandler(sig, SecondHandler, 0, nullptr) ||
      !(Signals::IsCrashSignal(sig)
            ? Signals::InstallCrashHandlers(
                  FirstHandler, 0, &g_old_actions, nullptr)
            : Signals::InstallTerminateHandlers(
                  FirstHandler, 0, &g_old_actions))) {
    _exit(3);
  }

  if (refusal == Refusal::kQueue)
    RefuseSystemCalls({SYS_rt_tgsigqueueinfo});
  else if (refusal == Refusal::kQueueAndRaise)
    RefuseSystemCalls({SYS_rt_tgsigqueueinfo, SYS_tgkill});

  if (trigger == Trigger::kFault)
    Fault();
  else
    kill(getpid(), sig);
  _exit(4);  // not reached when the signal was passed on
}

TEST(SignalsDeathTest, ReraisedSignalReachesPreviousActionThenDefault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string fault = "second handler: signal 11 code " +
                            std::to_string(SEGV_MAPERR) + " address " +
                            std::to_string(kFaultAddress) + "\n";
  static const struct {
    int sig;
    Trigger trigger;
    Refusal refusal;
    std::string second_handler_saw;
  } kCases[] = {
      // The queued copy carries the original information.
      {SIGSEGV, Trigger::kFault, Refusal::kNone, fault},
      {SIGABRT, Trigger::kKill, Refusal::kNone, "signal 6 code 0\n"},
      {SIGTERM, Trigger::kKill, Refusal::kNone, "signal 15 code 0\n"},
      // Refused: the fault recurs by itself with the kernel's information;
      // a signal from kill is raised afresh by this thread.
      {SIGSEGV, Trigger::kFault, Refusal::kQueue, fault},
      {SIGABRT,
       Trigger::kKill,
       Refusal::kQueue,
       "signal 6 code " + std::to_string(SI_TKILL) + "\n"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(testing::Message() << test.sig << " "
                                    << static_cast<int>(test.refusal));
    EXPECT_EXIT(RunReraise(test.sig, test.trigger, test.refusal),
                testing::KilledBySignal(test.sig),
                test.second_handler_saw);
  }
}

TEST(SignalsDeathTest, ExitsWhenSignalCannotBePassedOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunReraise(SIGABRT, Trigger::kKill, Refusal::kQueueAndRaise),
              testing::ExitedWithCode(191),
              "");
}

}  // namespace
}  // namespace wrenfold
