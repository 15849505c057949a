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
// |signo| now has one, then runs |provoke| with |signo|, which must not
// return normally if the handlers re-raise as they should. Returns the
// child's wait status.
int StatusAfterSignal(int signo, void (*provoke)(int signo)) {
  pid_t pid = fork();
  if (pid == 0) {
    if (!InstallHandlerSignalHandlers())
      _exit(kNotInstalled);
    struct sigaction action;
    if (sigaction(signo, nullptr, &action) != 0 ||
        !(action.sa_flags & SA_SIGINFO) || action.sa_sigaction == nullptr) {
      _exit(kNotInstalled);
    }
    provoke(signo);
    _exit(kSurvived);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return status;
}

void Raise(int signo) {
  raise(signo);
}

void TouchUnmappedPage(int) {
  // A low page that is never mapped. Volatile so the optimizer cannot see
  // the target at compile time.
  static volatile uintptr_t low_page = 16;
  *reinterpret_cast<volatile int*>(low_page) = 1;
}

void FailCheck(int) {
  // Keep the check's line out of the test's output.
  close(STDERR_FILENO);
  CHECK(getpid() == 0);
}

// Terminate and crash signals, raised or caused, end the process by the
// signal they are: without a re-raise a handled signal would let the child
// carry on.
TEST(HandlerSignals, EachSignalEndsProcessByItself) {
  const struct {
    const char* name;
    int signo;
    void (*provoke)(int signo);
  } cases[] = {
      {"raised SIGTERM", SIGTERM, Raise},
      {"raised SIGINT", SIGINT, Raise},
      {"raised SIGUSR1", SIGUSR1, Raise},
      {"raised SIGPIPE", SIGPIPE, Raise},
      {"raised SIGABRT", SIGABRT, Raise},
      {"memory fault", SIGSEGV, TouchUnmappedPage},
      {"failed check", SIGTRAP, FailCheck},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = StatusAfterSignal(c.signo, c.provoke);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signo)
        << "status 0x" << std::hex << status;
  }
}

}  // namespace
}  // namespace wrenfold
