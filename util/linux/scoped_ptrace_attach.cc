// Copyright 2026 The Wrenfold Authors

#include "util/linux/scoped_ptrace_attach.h"

#include <errno.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace wrenfold {

bool PtraceAttach(pid_t pid, bool can_log) {
  // Seized and interrupted rather than attached: PTRACE_ATTACH queues a
  // SIGSTOP, and when this process dies before that stop has been waited
  // for, the thread takes it after the tracer is gone and stays stopped for
  // good. A seize queues no signal, and the interrupt's stop ends with the
  // tracer.
  if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
    PLOG_IF(ERROR, can_log) << "ptrace";
    return false;
  }
  if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) {
    PLOG_IF(ERROR, can_log) << "ptrace";
    PtraceDetach(pid, false);
    return false;
  }

  int status;
  const pid_t result = HANDLE_EINTR(waitpid(pid, &status, __WALL));
  if (result < 0) {
    PLOG_IF(ERROR, can_log) << "waitpid";
    // Nobody would own the attachment, and the thread would stay traced
    // until this process exits: give it back (silently, the failure is
    // already logged).
    PtraceDetach(pid, false);
    return false;
  }
  if (!WIFSTOPPED(status)) {
    LOG_IF(ERROR, can_log) << "process not stopped";
    PtraceDetach(pid, false);
    return false;
  }
  return true;
}

bool PtraceDetach(pid_t pid, bool can_log) {
  if (pid < 0)
    return true;
  if (ptrace(PTRACE_DETACH, pid, nullptr, nullptr) != 0) {
    PLOG_IF(ERROR, can_log) << "ptrace";
    return false;
  }
  return true;
}

ScopedPtraceAttach::ScopedPtraceAttach() : pid_(-1) {}

ScopedPtraceAttach::~ScopedPtraceAttach() {
  Reset();
}

bool ScopedPtraceAttach::Reset() {
  if (!PtraceDetach(pid_, true))
    return false;
  pid_ = -1;
  return true;
}

bool ScopedPtraceAttach::ResetAttach(pid_t pid) {
  Reset();
  if (!PtraceAttach(pid, true))
    return false;
  pid_ = pid;
  return true;
}

}  // namespace wrenfold
