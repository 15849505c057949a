// Copyright 2026 The Wrenfold Authors

#include "util/linux/direct_ptrace_connection.h"

#include <utility>

#include "util/file/file_io.h"
#include "util/linux/proc_task_reader.h"

namespace wrenfold {

DirectPtraceConnection::DirectPtraceConnection()
    : attachments_(), memory_(), pid_(-1), ptracer_(/*can_log=*/true) {}

DirectPtraceConnection::~DirectPtraceConnection() {
  // The reader goes first (closing the mem file), then the attachments in
  // the order they were made; member order alone would reverse both.
  memory_.reset();
  for (auto& attachment : attachments_)
    attachment.reset();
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
