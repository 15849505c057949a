// Copyright 2026 The Wrenfold Authors

#include "util/posix/close_multiple.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace {

// Descriptors checked after closing; everything opened below is under it.
constexpr int kHighestChecked = 1024;

// Runs in a forked child: opens descriptors, closes all from 3 except 7, and
// exits with 0 when exactly the standard ones and 7 remain. With a
// |chroot_dir| the process cannot see /proc, so the closing goes by number up
// to the descriptor limit.
[[noreturn]] void OpenCloseAndCheck(const char* chroot_dir) {
  bool standard[3];
  for (int fd = 0; fd < 3; ++fd)
    standard[fd] = fcntl(fd, F_GETFD) != -1;

  const int source = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (source < 0)
    _exit(2);
  for (int fd : {7, 12, 300, 1000}) {
    if (dup2(source, fd) != fd)
      _exit(2);
  }
  if (chroot_dir && chroot(chroot_dir) != 0) {
    perror("chroot");
    _exit(2);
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
  test::ScopedTempDir empty_dir;
  for (const char* chroot_dir : {static_cast<const char*>(nullptr),
                                 empty_dir.path().value().c_str()}) {
    SCOPED_TRACE(chroot_dir ? "without /proc" : "listing /proc/self/fd");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
      OpenCloseAndCheck(chroot_dir);
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace wrenfold
