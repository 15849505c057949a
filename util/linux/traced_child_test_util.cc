// Copyright 2026 The Wrenfold Authors

#include "util/linux/traced_child_test_util.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gtest/gtest.h"

namespace wrenfold {
namespace test {

// Both fields at -1 mean no child and no pipe, so the destructor does nothing unless Start
// succeeded.
TracedChild::TracedChild() : pid_(-1), read_fd_(-1) {}

TracedChild::~TracedChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    // Reaps the killed child and retries only on EINTR; __WALL lets waitpid collect any kind of
    // child.
    while (waitpid(pid_, &status, __WALL) < 0 && errno == EINTR) {
    }
  }
  if (read_fd_ >= 0)
    close(read_fd_);
}

// The child gets the write end, runs body, then waits in pause() for SIGKILL, so it never returns
// into the test framework; the parent keeps the pid and the read end.
bool TracedChild::Start(const std::function<void(int write_fd)>& body) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << strerror(errno);
    return false;
  }
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid_ == 0) {
    close(fds[0]);
    // Do not outlive a test process that dies before killing us.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    body(fds[1]);
    for (;;)
      pause();
  }
  // With the parent's write end closed, ReadFromChild sees EOF once the child's copy is gone.
  close(fds[1]);
  read_fd_ = fds[0];
  return true;
}

// Loops over short reads until size bytes arrive; EOF or an error before that fails the test.
bool TracedChild::ReadFromChild(void* data, size_t size) {
  char* out = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t count = read(read_fd_, out, size);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0) {
      ADD_FAILURE() << "read from child: " << (count < 0 ? strerror(errno) : "EOF");
      return false;
    }
    out += count;
    size -= count;
  }
  return true;
}

void WriteToParent(int fd, const void* data, size_t size) {
  const char* in = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t count = write(fd, in, size);
    if (count < 0 && errno == EINTR)
      continue;
    // A test failure cannot be reported from the child, so it exits with status 1 instead.
    if (count <= 0)
      _exit(1);
    in += count;
    size -= count;
  }
}

TempDir::TempDir() {
  char templ[] = "/tmp/wrenfold_test.XXXXXX";
  if (!mkdtemp(templ)) {
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    return;
  }
  path_ = templ;
}

TempDir::~TempDir() {
  if (path_.empty())
    return;
  // Only flat directories are made by these tests.
  if (DIR* dir = opendir(path_.c_str())) {
    // Skips . and .. and unlinks the rest so that rmdir can remove the emptied directory.
    while (dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
        unlink((path_ + "/" + entry->d_name).c_str());
    }
    closedir(dir);
  }
  rmdir(path_.c_str());
}

}  // namespace test
}  // namespace wrenfold
