// Copyright 2026 The Wrenfold Authors

#include "util/linux/direct_ptrace_connection.h"

#include <sys/wait.h>

#include <utility>
#include <vector>

#include "base/posix/eintr_wrapper.h"
#include "util/file/file_io.h"
#include "util/linux/proc_task_reader.h"

namespace wrenfold {

DirectPtraceConnection::DirectPtraceConnection()
    : attachments_(), memory_(), pid_(-1), ptracer_(/*can_log=*/true) {}

DirectPtraceConnection::~DirectPtraceConnection() {
  // The reader goes first (closing the mem file), then the attachments in
  // the order they were made; member order alone would reverse both.
  memory_.reset();
  std::vector<pid_t> undetached;
  for (auto& attachment : attachments_) {
    if (!attachment->Reset())
      undetached.push_back(attachment->release());
  }

  // A thread that cannot be detached has left its ptrace-stop, which only
  // SIGKILL does: the process is dying. The kernel reports a dead tracee to
  // its tracer alone, so until this process collects it, the real parent
  // cannot reap it (for as long as the handler lives). The group leader is
  // reported only after every other thread, so it is collected last. Each
  // wait ends: a dying tracee turns into a zombie, and a thread that is no
  // longer ours gives ECHILD at once.
  for (auto it = undetached.rbegin(); it != undetached.rend(); ++it) {
    int status;
    (void)HANDLE_EINTR(waitpid(*it, &status, __WALL));
  }
}

bool DirectPtraceConnection::Initialize(pid_t pid) {
  if (!Attach(pid) || !ptracer_.Initialize(pid))
    return false;
  pid_ = pid;
  return true;
}

pid_t DirectPtraceConnection::GetProcessID() {
  return pid_;
}

bool DirectPtraceConnection::Attach(pid_t tid) {
  auto attachment = std::make_unique<ScopedPtraceAttach>();
  if (!attachment->ResetAttach(tid))
    return false;
  attachments_.push_back(std::move(attachment));
  return true;
}

void DirectPtraceConnection::AttachThreads(const std::vector<pid_t>& tids,
                                           std::vector<pid_t>* attached) {
  *attached = PtraceAttachMany(tids);
  attachments_.reserve(attachments_.size() + attached->size());
  for (const pid_t tid : *attached) {
    auto attachment = std::make_unique<ScopedPtraceAttach>();
    attachment->ResetAttached(tid);
    attachments_.push_back(std::move(attachment));
  }
}

bool DirectPtraceConnection::Is64Bit() {
  return ptracer_.Is64Bit();
}

bool DirectPtraceConnection::GetThreadInfo(pid_t tid, ThreadInfo* info) {
  return ptracer_.GetThreadInfo(tid, info);
}

bool DirectPtraceConnection::ReadFileContents(const base::FilePath& path,
                                              std::string* contents) {
  return LoggingReadEntireFile(path, contents);
}

ProcessMemoryLinux* DirectPtraceConnection::Memory() {
  if (!memory_)
    memory_ = std::make_unique<ProcessMemoryLinux>(this);
  return memory_.get();
}

bool DirectPtraceConnection::Threads(std::vector<pid_t>* threads) {
  return ReadThreadIDs(pid_, threads);
}

ssize_t DirectPtraceConnection::ReadUpTo(VMAddress address,
                                         size_t size,
                                         void* buffer) {
  return ptracer_.ReadUpTo(pid_, address, size, static_cast<char*>(buffer));
}

}  // namespace wrenfold
