// Copyright 2026 The Wrenfold Authors

#include "util/process/process_memory_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "util/linux/ptrace_connection.h"

namespace wrenfold {

ProcessMemoryLinux::ProcessMemoryLinux(PtraceConnection* connection)
    : ignore_top_byte_(false) {
  char path[32];
  snprintf(path, sizeof(path), "/proc/%d/mem", connection->GetProcessID());
  mem_fd_.reset(HANDLE_EINTR(open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC)));
  if (mem_fd_.is_valid()) {
    const int fd = mem_fd_.get();
    read_up_to_ = [fd](VMAddress address, size_t size, void* buffer) {
      const ssize_t count =
          HANDLE_EINTR(pread64(fd, buffer, size, static_cast<off64_t>(address)));
      PLOG_IF(ERROR, count < 0) << "pread64";
      return count;
    };
  } else {
    // Without the mem file (another user's process, a broker connection),
    // the connection reads word by word with ptrace.
    read_up_to_ = [connection](VMAddress address, size_t size, void* buffer) {
      return connection->ReadUpTo(address, size, buffer);
    };
  }
}

ProcessMemoryLinux::ProcessMemoryLinux(ReadFunction read_up_to)
    : read_up_to_(std::move(read_up_to)), ignore_top_byte_(false) {}

ProcessMemoryLinux::~ProcessMemoryLinux() = default;

ssize_t ProcessMemoryLinux::ReadUpTo(VMAddress address,
                                     size_t size,
                                     void* buffer) const {
  return read_up_to_(PointerToAddress(address), size, buffer);
}

VMAddress ProcessMemoryLinux::PointerToAddress(VMAddress address) const {
  return ignore_top_byte_ ? address & 0x00ffffffffffffffULL : address;
}

}  // namespace wrenfold
