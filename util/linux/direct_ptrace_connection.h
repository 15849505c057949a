// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_DIRECT_PTRACE_CONNECTION_H_
#define WRENFOLD_UTIL_LINUX_DIRECT_PTRACE_CONNECTION_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "util/linux/ptrace_connection.h"
#include "util/linux/ptracer.h"
#include "util/linux/scoped_ptrace_attach.h"
#include "util/process/process_memory_linux.h"

namespace wrenfold {

// A connection that traces the process itself with ptrace and reads its
// /proc files and memory directly. All of it belongs to the thread that
// initialized it: ptrace attachments are per tracer thread.
class DirectPtraceConnection final : public PtraceConnection {
 public:
  DirectPtraceConnection();
  DirectPtraceConnection(const DirectPtraceConnection&) = delete;
  DirectPtraceConnection& operator=(const DirectPtraceConnection&) = delete;

  // Closes the memory reader, then detaches every thread in the order they
  // were attached, which lets the process run on.
  ~DirectPtraceConnection() override;

  // Attaches to |pid| and learns its width. A connection whose Initialize()
  // failed must not be used further; an attachment it made is still
  // released with it.
  bool Initialize(pid_t pid);

  pid_t GetProcessID() override;
  bool Attach(pid_t tid) override;
  void AttachThreads(const std::vector<pid_t>& tids,
                     std::vector<pid_t>* attached) override;
  bool Is64Bit() override;
  bool GetThreadInfo(pid_t tid, ThreadInfo* info) override;
  bool ReadFileContents(const base::FilePath& path,
                        std::string* contents) override;
  ProcessMemoryLinux* Memory() override;
  bool Threads(std::vector<pid_t>* threads) override;
  ssize_t ReadUpTo(VMAddress address, size_t size, void* buffer) override;

 private:
  // One per attached thread; the first is the thread given to Initialize().
  std::vector<std::unique_ptr<ScopedPtraceAttach>> attachments_;
  std::unique_ptr<ProcessMemoryLinux> memory_;  // made on first use
  pid_t pid_;  // -1 until initialized
  Ptracer ptracer_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_DIRECT_PTRACE_CONNECTION_H_
