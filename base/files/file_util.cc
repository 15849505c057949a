// Copyright 2026 The Wrenfold Authors

#include "base/files/file_util.h"

#include <sys/types.h>
#include <unistd.h>

#include "base/posix/eintr_wrapper.h"

namespace wrenfold::base {

bool ReadFromFD(int fd, char* buffer, size_t bytes) {
  size_t total_read = 0;
  while (total_read < bytes) {
    ssize_t bytes_read =
        HANDLE_EINTR(read(fd, buffer + total_read, bytes - total_read));
    // Zero means end of file and counts as failure, as does -1 once HANDLE_EINTR has retried
    // EINTR; asking for zero bytes returns true without any read.
    if (bytes_read <= 0)
      return false;
    total_read += static_cast<size_t>(bytes_read);
  }
  return true;
}

}  // namespace wrenfold::base
