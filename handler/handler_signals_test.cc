// Copyright 2026 The Wrenfold Authors

#include "handler/handler_signals.h"

#include <signal.h>
#include <stdint.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/logging.h"
#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// Exit statuses of the child that say what went wrong in it.
constexpr int kNotInstalled = 2;
constexpr int kSurvived = 3;

// In a forked child: installs the handler's signal handlers, checks that
// |signo| now has one, then runs |provoke|, which must not return normally
// if the handlers re-raise as they should. Returns the child's wait status.
template <typename Provoke>
int StatusAfterSignal(int signo, Provoke provoke) {
  pid_t pid = fork();
  if (pid == 0) {
    if (!InstallHandlerSignalHandlers())
      _exit(kNotInstalled);
    struct sigaction action;
    if (sigaction(signo, nullptr, &action) != 0 ||
        !(action.sa_flags & SA_SIGINFO) || action.sa_sigaction == nullptr) {
      _exit(kNotInstalled);
    }
    provoke();
    _exit(kSurvived);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

void ExpectKilledBy(int status, int signo) {
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo)
      << "status 0x" << std::hex << status;
}

TEST(HandlerSignals, RaisedTerminateSignalEndsProcessBySignal) {
  for (int signo : {SIGTERM, SIGINT, SIGUSR1, SIGPIPE}) {
    SCOPED_TRACE(signo);
    // Without a re-raise the handled signal would let the child carry on.
    ExpectKilledBy(StatusAfterSignal(signo, [signo] { raise(signo); }), signo);
  }
}

TEST(HandlerSignals, RaisedCrashSignalEndsProcessBySignal) {
  ExpectKilledBy(StatusAfterSignal(SIGABRT, [] { raise(SIGABRT); }), SIGABRT);
}

TEST(HandlerSignals, MemoryFaultEndsProcessBySigsegv) {
  ExpectKilledBy(StatusAfterSignal(SIGSEGV,
                                   [] {
                                     // A low page that is never mapped.
                                     // Volatile so the optimizer cannot
                                     // see the target at compile time.
                                     static volatile uintptr_t low_page = 16;
                                     *reinterpret_cast<volatile int*>(
                                         low_page) = 1;
                                   }),
                 SIGSEGV);
}

TEST(HandlerSignals, FailedCheckEndsProcessBySigtrap) {
  ExpectKilledBy(StatusAfterSignal(SIGTRAP,
                                   [] {
                                     // Keep the check's line out of the
                                     // test's output.
                                     close(STDERR_FILENO);
                                     CHECK(getpid() == 0);
                                   }),
                 SIGTRAP);
}

}  // namespace
}  // namespace wrenfold
