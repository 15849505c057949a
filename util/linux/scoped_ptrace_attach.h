// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_SCOPED_PTRACE_ATTACH_H_
#define WRENFOLD_UTIL_LINUX_SCOPED_PTRACE_ATTACH_H_

#include <sys/types.h>

#include <vector>

namespace wrenfold {

// Attaches to thread |pid| (PTRACE_SEIZE, then PTRACE_INTERRUPT) and waits
// until it has stopped. No signal is queued, so a tracer that dies at any
// moment leaves the thread running.
// A failure after the attach itself (the wait, or a thread that is not
// stopped) detaches again, so no attachment is left without an owner. With
// |can_log| false nothing is logged.
bool PtraceAttach(pid_t pid, bool can_log = true);

// PtraceAttach() for many threads at once: seizes each of |pids|, then
// interrupts each, then waits for each to stop, so that all of them stop at
// nearly the same moment and the waits overlap. Returns the threads that are
// attached and stopped, in the order given; every other one is left
// detached (or was gone). As with PtraceAttach(), no signal is queued.
std::vector<pid_t> PtraceAttachMany(const std::vector<pid_t>& pids,
                                    bool can_log = true);

// Detaches from thread |pid|, letting it run. A negative |pid| is a no-op
// that succeeds.
bool PtraceDetach(pid_t pid, bool can_log = true);

// Owns one ptrace attachment; destruction detaches.
class ScopedPtraceAttach {
 public:
  ScopedPtraceAttach();
  ScopedPtraceAttach(const ScopedPtraceAttach&) = delete;
  ScopedPtraceAttach& operator=(const ScopedPtraceAttach&) = delete;
  ~ScopedPtraceAttach();

  // Detaches from the current thread, if any. The thread is forgotten only
  // when the detach succeeds.
  bool Reset();

  // Reset(), then attaches to |pid|, which is kept only on success.
  bool ResetAttach(pid_t pid);

  // Reset(), then takes over the attachment to |pid| made elsewhere (by
  // PtraceAttachMany()).
  void ResetAttached(pid_t pid) {
    Reset();
    pid_ = pid;
  }

  // Forgets the attached thread without detaching and returns it (-1 when
  // none): for a thread whose detach failed, so that it is not tried again.
  pid_t release() {
    const pid_t pid = pid_;
    pid_ = -1;
    return pid;
  }

 private:
  pid_t pid_;  // -1 when nothing is attached
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_SCOPED_PTRACE_ATTACH_H_
