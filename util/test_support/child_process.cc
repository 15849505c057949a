// Copyright 2026 The Wrenfold Authors

#include "util/test_support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/posix/eintr_wrapper.h"

namespace wrenfold {
namespace test {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);

}  // namespace

// WNOHANG makes waitpid return 0 while the child still runs, so the loop polls every 10 ms instead
// of blocking. A negative result, for example when |pid| is not a child, ends the wait at once
// with false.
bool WaitWithTimeout(pid_t pid, int* status, int seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (true) {
    const pid_t result = HANDLE_EINTR(waitpid(pid, status, WNOHANG));
    if (result == pid)
      return true;
    if (result < 0 || std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool WaitOrKill(pid_t pid, int* status, int seconds) {
  if (WaitWithTimeout(pid, status, seconds))
    return true;
  kill(pid, SIGKILL);
  // Reaping after SIGKILL leaves no zombie, and |*status| then reports the signal.
  HANDLE_EINTR(waitpid(pid, status, 0));
  return false;
}

int WaitForExit(pid_t pid) {
  int status;
  // Also -1 when waitpid itself fails.
  if (HANDLE_EINTR(waitpid(pid, &status, 0)) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

int RunInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0)
    _exit(body());
  // Only the low 8 bits of the body's result survive _exit, so a body returning 256 reports 0. A
  // failed fork gives -1.
  return child < 0 ? -1 : WaitForExit(child);
}

bool WaitForFile(const base::FilePath& path, int seconds) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (access(path.value().c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

}  // namespace test
}  // namespace wrenfold
