// Copyright 2026 The Wrenfold Authors

#include "handler/handler_signals.h"

#include <signal.h>

#include "util/posix/signals.h"

namespace wrenfold {
namespace {

void HandleCrashSignal(int, siginfo_t* siginfo, void*) {
  Signals::RestoreHandlerAndReraiseSignalOnReturn(siginfo, nullptr);
}

void HandleTerminateSignal(int, siginfo_t* siginfo, void*) {
  Signals::RestoreHandlerAndReraiseSignalOnReturn(siginfo, nullptr);
}

}  // namespace

bool InstallHandlerSignalHandlers() {
  // Both families are always attempted, even if the first one fails.
  const bool crash_installed =
      Signals::InstallCrashHandlers(HandleCrashSignal, 0, nullptr, nullptr);
  const bool terminate_installed =
      Signals::InstallTerminateHandlers(HandleTerminateSignal, 0, nullptr);
  return crash_installed && terminate_installed;
}

}  // namespace wrenfold
