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

std::vector<pid_t> PtraceAttachMany(const std::vector<pid_t>& pids,
                                    bool can_log) {
  // Three passes rather than PtraceAttach() in a loop: each thread stops
  // while the next ones are being seized, instead of the next seize waiting
  // for the previous stop.
  std::vector<pid_t> seized;
  seized.reserve(pids.size());
  for (const pid_t pid : pids) {
    if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
      PLOG_IF(ERROR, can_log) << "ptrace";
      continue;
    }
    seized.push_back(pid);
  }

  std::vector<pid_t> interrupted;
  interrupted.reserve(seized.size());
  for (const pid_t pid : seized) {
    if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) {
      PLOG_IF(ERROR, can_log) << "ptrace";
      PtraceDetach(pid, false);
      continue;
    }
    interrupted.push_back(pid);
  }

  std::vector<pid_t> stopped;
  stopped.reserve(interrupted.size());
  for (const pid_t pid : interrupted) {
    int status;
    const pid_t result = HANDLE_EINTR(waitpid(pid, &status, __WALL));
    if (result < 0) {
      PLOG_IF(ERROR, can_log) << "waitpid";
      PtraceDetach(pid, false);
      continue;
    }
    if (!WIFSTOPPED(status)) {
      // Exited or killed after the seize: collected now, nothing to detach.
      LOG_IF(ERROR, can_log) << "process not stopped";
      continue;
    }
    stopped.push_back(pid);
  }
  return stopped;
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
