// Copyright 2026 The Wrenfold Authors
//
// Installing handlers for the crash and terminate signal families, and
// passing a handled signal on to the action that was installed before.

#ifndef WRENFOLD_UTIL_POSIX_SIGNALS_H_
#define WRENFOLD_UTIL_POSIX_SIGNALS_H_

#include <signal.h>

#include <set>

namespace wrenfold {

class Signals {
 public:
  // A signal number marking a dump requested without a real signal.
  static constexpr int kSimulatedSigno = -1;

  // The actions that were in force before handlers were installed, one slot
  // per signal number 1 to 64. Slots never written hold the default action.
  class OldActions {
   public:
    OldActions() = default;

    // The slot for |sig|, or null when |sig| is outside 1 to 64 (which
    // RestoreOrResetHandler() treats as "restore the default action"). Safe
    // in a signal handler.
    struct sigaction* ActionForSignal(int sig) {
      if (sig < 1 || static_cast<size_t>(sig) > kNumActions)
        return nullptr;
      return &actions_[sig - 1];
    }
    const struct sigaction* ActionForSignal(int sig) const {
      return const_cast<OldActions*>(this)->ActionForSignal(sig);
    }

   private:
    static constexpr size_t kNumActions = 64;
    struct sigaction actions_[kNumActions] = {};
  };

  // A handler with the SA_SIGINFO signature.
  using Handler = void (*)(int, siginfo_t*, void*);

  Signals() = delete;

  // Installs |handler| for |sig| with an empty mask and |flags| | SA_SIGINFO,
  // storing the previous action in |old_action| when it is not null. Logs and
  // returns false on failure.
  static bool InstallHandler(int sig,
                             Handler handler,
                             int flags,
                             struct sigaction* old_action);

  // Sets the default action for |sig| (empty mask, no flags).
  static bool InstallDefaultHandler(int sig);

  // Installs |handler| for every crash signal not in |unhandled_signals| (when
  // given), saving previous actions in |old_actions| (when given). Every
  // installation is attempted; returns true only if all succeeded.
  static bool InstallCrashHandlers(Handler handler,
                                   int flags,
                                   OldActions* old_actions,
                                   const std::set<int>* unhandled_signals);

  // The same for the terminate signals.
  static bool InstallTerminateHandlers(Handler handler,
                                       int flags,
                                       OldActions* old_actions);

  static bool IsCrashSignal(int sig);
  static bool IsTerminateSignal(int sig);

  // True when the signal described by |siginfo| is a hardware fault that
  // occurs again by itself when its handler returns: SIGBUS, SIGFPE, SIGILL or
  // SIGSEGV sent by the kernel for a faulting instruction. Signal-safe.
  static bool WillSignalReraiseAutonomously(const siginfo_t* siginfo);

  // Installs |old_action| for |sig|, or the default action when it is null
  // (then the result is always true). If installing |old_action| fails, the
  // default action is set and its result returned. Signal-safe.
  static bool RestoreOrResetHandler(int sig, const struct sigaction* old_action);

  // For the end of a signal handler: restores |old_action| (or the default
  // action) for the signal and arranges for the same signal, with the same
  // information, to reach it once the handler returns. If that cannot be
  // arranged, the process ends with _exit(191). Signal-safe.
  static void RestoreHandlerAndReraiseSignalOnReturn(
      const siginfo_t* siginfo,
      const struct sigaction* old_action);
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_POSIX_SIGNALS_H_
