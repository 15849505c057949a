// Copyright 2026 The Wrenfold Authors

#include "util/posix/close_multiple.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// Descriptors checked after closing; everything opened below is under it.
constexpr int kHighestChecked = 1024;

// Runs in a forked child: opens descriptors, closes all from 3 except 7, and
// exits with 0 when exactly the standard ones and 7 remain. With
// |at_descriptor_limit| the process has no descriptor left to list
// /proc/self/fd with, so the closing goes by number.
[[noreturn]] void OpenCloseAndCheck(bool at_descriptor_limit) {
  bool standard[3];
  for (int fd = 0; fd < 3; ++fd)
    standard[fd] = fcntl(fd, F_GETFD) != -1;

  // Start from a clean table: whatever the test runner left open above the
  // limit could not be closed by number.
  if (syscall(SYS_close_range, 3, ~0U, 0) != 0)
    _exit(2);

  const int source = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (source < 0)
    _exit(2);
  if (at_descriptor_limit) {
    constexpr int kLimit = 16;
    for (int fd = 3; fd < kLimit; ++fd) {
      if (fd != source && dup2(source, fd) != fd)
        _exit(2);
    }
    const rlimit limit = {kLimit, kLimit};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
      _exit(2);
  } else {
    for (int fd : {7, 12, 300, 1000}) {
      if (dup2(source, fd) != fd)
        _exit(2);
    }
  }

  CloseMultipleNowOrOnExec(3, 7);

  std::string wrong;
  for (int fd = 0; fd <= kHighestChecked; ++fd) {
    const bool open = fcntl(fd, F_GETFD) != -1;
    const bool expected = fd < 3 ? standard[fd] : fd == 7;
    if (open != expected)
      wrong += " " + std::to_string(fd);
  }
  if (!wrong.empty()) {
    fprintf(stderr, "wrongly open or closed:%s\n", wrong.c_str());
    _exit(1);
  }
  _exit(0);
}

TEST(CloseMultipleNowOrOnExec, LeavesOnlyStandardAndPreservedDescriptors) {
  for (bool at_descriptor_limit : {false, true}) {
    SCOPED_TRACE(at_descriptor_limit);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
      OpenCloseAndCheck(at_descriptor_limit);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace wrenfold
