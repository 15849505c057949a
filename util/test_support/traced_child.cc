// Copyright 2026 The Wrenfold Authors

#include "util/test_support/traced_child.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "base/posix/eintr_wrapper.h"
#include "gtest/gtest.h"

namespace wrenfold {
namespace test {

TracedChild::TracedChild() : pid_(-1) {}

TracedChild::~TracedChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    // __WALL waits for the child regardless of the clone flags it was created with.
    HANDLE_EINTR(waitpid(pid_, &status, __WALL));
  }
}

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
    // The child keeps only the write end, and the read end is the parent's.
    close(fds[0]);
    // Do not outlive a test process that dies before killing us.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    body(fds[1]);
    // The child never returns into the test runner's code; it sleeps in pause until it is killed.
    for (;;)
      pause();
  }
  // With the parent's write end closed, a read sees EOF once the child exits.
  close(fds[1]);
  read_fd_.reset(fds[0]);
  return true;
}

bool TracedChild::ReadFromChild(void* data, size_t size) {
  // Cleared first so that a short read with no error is reported as EOF, not as a stale errno.
  errno = 0;
  if (!ReadFileExactly(read_fd_.get(), data, size)) {
    ADD_FAILURE() << "read from child: " << (errno ? strerror(errno) : "EOF");
    return false;
  }
  return true;
}

void WriteToParent(int fd, const void* data, size_t size) {
  // Exiting with 1 ends the child on a failed write, and the parent's read then fails.
  if (!WriteFile(fd, data, size))
    _exit(1);
}

std::string TracerPid(pid_t pid, pid_t tid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" +
                       std::to_string(tid) + "/status");
  constexpr char kField[] = "TracerPid:";
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(kField, 0) == 0) {
      // sizeof(kField) - 1 is the 10 characters of "TracerPid:". For example, "TracerPid:\t1234"
      // gives "1234".
      const size_t value = line.find_first_not_of(" \t", sizeof(kField) - 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "";
}

}  // namespace test
}  // namespace wrenfold
