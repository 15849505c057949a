// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_TEST_SUPPORT_TRACED_CHILD_H_
#define WRENFOLD_UTIL_TEST_SUPPORT_TRACED_CHILD_H_

#include <sys/types.h>

#include <functional>
#include <string>

#include "util/file/file_io.h"

namespace wrenfold {
namespace test {

// A forked child process for tests that trace a real process. The child runs
// a body that may report to the parent through a pipe, then waits to be
// killed. Destruction kills and reaps it.
class TracedChild {
 public:
  TracedChild();
  TracedChild(const TracedChild&) = delete;
  TracedChild& operator=(const TracedChild&) = delete;
  ~TracedChild();

  // Forks. In the child, |body| runs with the pipe's write end; afterwards
  // the child waits until it is killed. |body| must not return if it wants
  // to keep running code of its own (e.g. a register loop).
  bool Start(const std::function<void(int write_fd)>& body);

  // Reads exactly |size| bytes the child wrote.
  bool ReadFromChild(void* data, size_t size);

  template <typename T>
  bool ReadFromChild(T* value) {
    return ReadFromChild(value, sizeof(*value));
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  ScopedFileHandle read_fd_;
};

// Writes all of |data| to |fd| from a child; exits the child on failure.
void WriteToParent(int fd, const void* data, size_t size);

template <typename T>
void WriteToParent(int fd, const T& value) {
  WriteToParent(fd, &value, sizeof(value));
}

// The TracerPid field of thread |tid| of process |pid|, as written in its
// /proc status ("0" when untraced); empty if the status could not be read.
std::string TracerPid(pid_t pid, pid_t tid);

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_TEST_SUPPORT_TRACED_CHILD_H_
