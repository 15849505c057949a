// Copyright 2026 The Wrenfold Authors

#include "util/posix/signals.h"

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "base/logging.h"

namespace wrenfold {

namespace {

// Installed in this order.
constexpr int kCrashSignals[] = {
    SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT,
    SIGSEGV, SIGSYS, SIGTRAP, SIGXCPU, SIGXFSZ,
};

constexpr int kTerminateSignals[] = {
    SIGALRM, SIGHUP,    SIGINT, SIGPIPE,   SIGPROF,   SIGTERM,
    SIGUSR1, SIGUSR2, SIGVTALRM, SIGPWR, SIGSTKFLT, SIGIO,
};

// si_code of a signal the kernel sent on its own account, not for a fault.
constexpr int kSiKernel = 0x80;

// The exit status when a handled signal cannot be passed on.
constexpr int kFailedReraiseExitStatus = 191;

template <size_t N>
bool IsInFamily(const int (&family)[N], int sig) {
  return std::find(std::begin(family), std::end(family), sig) !=
         std::end(family);
}

template <size_t N>
bool InstallHandlers(const int (&family)[N],
                     Signals::Handler handler,
                     int flags,
                     Signals::OldActions* old_actions,
                     const std::set<int>* unhandled_signals) {
  bool success = true;
  for (int sig : family) {
    if (unhandled_signals && unhandled_signals->count(sig))
      continue;
    success &= Signals::InstallHandler(
        sig,
        handler,
        flags,
        old_actions ? old_actions->ActionForSignal(sig) : nullptr);
  }
  return success;
}

}  // namespace

// static
bool Signals::InstallHandler(int sig,
                             Handler handler,
                             int flags,
                             struct sigaction* old_action) {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags | SA_SIGINFO;
  action.sa_sigaction = handler;
  if (sigaction(sig, &action, old_action) != 0) {
    PLOG(ERROR) << "sigaction " << sig;
    return false;
  }
  return true;
}

// static
bool Signals::InstallDefaultHandler(int sig) {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  action.sa_handler = SIG_DFL;
  return sigaction(sig, &action, nullptr) == 0;
}

// static
bool Signals::InstallCrashHandlers(Handler handler,
                                   int flags,
                                   OldActions* old_actions,
                                   const std::set<int>* unhandled_signals) {
  return InstallHandlers(
      kCrashSignals, handler, flags, old_actions, unhandled_signals);
}

// static
bool Signals::InstallTerminateHandlers(Handler handler,
                                       int flags,
                                       OldActions* old_actions) {
  return InstallHandlers(
      kTerminateSignals, handler, flags, old_actions, nullptr);
}

// static
bool Signals::IsCrashSignal(int sig) {
  return IsInFamily(kCrashSignals, sig);
}

// static
bool Signals::IsTerminateSignal(int sig) {
  return IsInFamily(kTerminateSignals, sig);
}

// static
bool Signals::WillSignalReraiseAutonomously(const siginfo_t* siginfo) {
  // A positive si_code other than SI_KERNEL means the kernel raised the
  // signal for the instruction that faulted; returning re-runs it.
  const int sig = siginfo->si_signo;
  return (sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGSEGV) &&
         siginfo->si_code > 0 && siginfo->si_code != kSiKernel;
}

// static
bool Signals::RestoreOrResetHandler(int sig,
                                    const struct sigaction* old_action) {
  if (!old_action) {
    InstallDefaultHandler(sig);
    return true;
  }
  if (sigaction(sig, old_action, nullptr) == 0)
    return true;
  return InstallDefaultHandler(sig);
}

// static
void Signals::RestoreHandlerAndReraiseSignalOnReturn(
    const siginfo_t* siginfo,
    const struct sigaction* old_action) {
  // Only system calls from here on: this runs in a signal handler.
  const int sig = siginfo->si_signo;
  if (RestoreOrResetHandler(sig, old_action)) {
    // The signal is blocked while its handler runs, so the queued copy is
    // delivered, to the restored action, when the handler returns.
    const pid_t pid = getpid();
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    siginfo_t copy = *siginfo;
    if (syscall(SYS_rt_tgsigqueueinfo, pid, tid, sig, &copy) == 0)
      return;

    // Some kernels and sandboxes refuse information that claims to come
    // from the kernel or from kill. A fault recurs by itself; anything else
    // is raised afresh, losing only its original information.
    if (errno == EPERM) {
      if (WillSignalReraiseAutonomously(siginfo))
        return;
      if (raise(sig) == 0)
        return;
    }
  }
  _exit(kFailedReraiseExitStatus);
}

}  // namespace wrenfold
