// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_PTRACE_CONNECTION_H_
#define WRENFOLD_UTIL_LINUX_PTRACE_CONNECTION_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "util/linux/thread_info.h"
#include "protocol/address_types.h"

namespace wrenfold {

class ProcessMemoryLinux;

// Access to one traced process: its threads' registers, its /proc files and
// its memory. Snapshot code is written against this interface only, so the
// same code works on a process traced directly and through a broker.
class PtraceConnection {
 public:
  // Releases every attachment made through the connection.
  virtual ~PtraceConnection() {}

  // The traced process.
  virtual pid_t GetProcessID() = 0;

  // Attaches to one more thread of the process. It stays attached (stopped)
  // until the connection is destroyed.
  virtual bool Attach(pid_t tid) = 0;

  // Attaches to each of |tids| as Attach() does and sets |attached| to those
  // that are now attached, in the order given; a thread that cannot be
  // attached (most often one that has just exited) is left out. This one
  // attaches them one after the other; a connection that can stop them all
  // at once, and so stop them nearly together, does that instead.
  virtual void AttachThreads(const std::vector<pid_t>& tids,
                             std::vector<pid_t>* attached) {
    attached->clear();
    for (const pid_t tid : tids) {
      if (Attach(tid))
        attached->push_back(tid);
    }
  }

  // Whether the traced process is 64-bit.
  virtual bool Is64Bit() = 0;

  // Registers and TLS base of the attached thread |tid|.
  virtual bool GetThreadInfo(pid_t tid, ThreadInfo* info) = 0;

  // The whole contents of |path| as the tracer sees it; used for the
  // process's files under /proc.
  virtual bool ReadFileContents(const base::FilePath& path,
                                std::string* contents) = 0;

  // The memory reader of the process, owned by the connection and created on
  // the first call.
  virtual ProcessMemoryLinux* Memory() = 0;

  // The IDs of all threads of the process.
  virtual bool Threads(std::vector<pid_t>* threads) = 0;

  // Reads up to |size| bytes of the process's memory with ptrace. Returns
  // the count read, or -1 on error.
  virtual ssize_t ReadUpTo(VMAddress address, size_t size, void* buffer) = 0;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_PTRACE_CONNECTION_H_
