// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_PROCESS_PROCESS_MEMORY_LINUX_H_
#define WRENFOLD_UTIL_PROCESS_PROCESS_MEMORY_LINUX_H_

#include <sys/types.h>

#include <functional>

#include "util/file/file_io.h"
#include "util/misc/address_types.h"
#include "util/process/process_memory.h"

namespace wrenfold {

class PtraceConnection;

// Reads a traced Linux process's memory: through its /proc/<pid>/mem file
// when the handler can open it, otherwise through the connection's word-wise
// ptrace read (which, for a broker connection, travels over the broker's
// socket).
class ProcessMemoryLinux final : public ProcessMemory {
 public:
  // (address, size, buffer) → count read, 0 at an unreadable end, or -1.
  using ReadFunction = std::function<ssize_t(VMAddress, size_t, void*)>;

  // |connection| must outlive this object.
  explicit ProcessMemoryLinux(PtraceConnection* connection);

  // Reads only through |read_up_to| and never opens a mem file. For
  // connections whose process is not a live local process (test fixtures).
  explicit ProcessMemoryLinux(ReadFunction read_up_to);

  ProcessMemoryLinux(const ProcessMemoryLinux&) = delete;
  ProcessMemoryLinux& operator=(const ProcessMemoryLinux&) = delete;
  ~ProcessMemoryLinux() override;

  ssize_t ReadUpTo(VMAddress address,
                   size_t size,
                   void* buffer) const override;

  // |address| as the process's memory is indexed: with any tag bits of the
  // top byte cleared where the platform ignores them (never on x86).
  VMAddress PointerToAddress(VMAddress address) const;

 private:
  ReadFunction read_up_to_;
  ScopedFileHandle mem_fd_;
  bool ignore_top_byte_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_PROCESS_PROCESS_MEMORY_LINUX_H_
