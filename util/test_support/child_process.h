// Copyright 2026 The Wrenfold Authors
//
// Helpers for tests that run code in child processes: waiting for a child,
// running a function in one, and waiting for what a detached program leaves
// behind.

#ifndef WRENFOLD_UTIL_TEST_SUPPORT_CHILD_PROCESS_H_
#define WRENFOLD_UTIL_TEST_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <functional>

#include "base/files/file_path.h"

namespace wrenfold {
namespace test {

// Waits for |pid| for at most |seconds| and stores its status (as from
// waitpid) in |*status|. False when it has not ended by then.
bool WaitWithTimeout(pid_t pid, int* status, int seconds);

// WaitWithTimeout(), and when |pid| has not ended by then, kills it with
// SIGKILL and reaps it (|*status| is then that of the killed process). False
// when it had to be killed.
bool WaitOrKill(pid_t pid, int* status, int seconds);

// Waits for |pid| and returns its exit code, or -1 when it did not exit
// normally.
int WaitForExit(pid_t pid);

// Runs |body| in a forked child that ends with the body's result, and
// returns the child's exit code (-1 when it did not exit normally). The
// child ends with _exit(), so the test runner's exit handlers do not run in
// it.
int RunInChild(const std::function<int()>& body);

// Polls for |path| to appear for at most |seconds|: a program that runs
// detached leaves nothing to wait for but its output.
bool WaitForFile(const base::FilePath& path, int seconds);

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_TEST_SUPPORT_CHILD_PROCESS_H_
