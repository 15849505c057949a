// Copyright 2026 The Wrenfold Authors

#include "util/process/process_memory_linux.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "util/linux/ptrace_connection.h"

namespace wrenfold {

ProcessMemoryLinux::ProcessMemoryLinux(PtraceConnection* connection)
    : cached_addresses_(),
      cached_valid_(),
      next_victim_(0),
      ignore_top_byte_(false) {
  mem_fd_.reset(OpenFileForRead(base::FilePath(
      "/proc/" + std::to_string(connection->GetProcessID()) + "/mem")));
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
    : read_up_to_(std::move(read_up_to)),
      cached_addresses_(),
      cached_valid_(),
      next_victim_(0),
      ignore_top_byte_(false) {}

ProcessMemoryLinux::~ProcessMemoryLinux() = default;

ssize_t ProcessMemoryLinux::ReadUpTo(VMAddress address,
                                     size_t size,
                                     void* buffer) const {
  address = PointerToAddress(address);
  // A read larger than a small record that runs into a second page (a
  // thread's stack, mostly) would cost two page reads through the cache but
  // only one read directly, unless its first page is at hand already.
  const VMAddress page_offset = address & VMAddress{kCachedPageSize - 1};
  const bool large_spanning_read =
      size >= kCachedPageSize / 4 && page_offset + size > kCachedPageSize &&
      !CachedPage(address - page_offset, false);
  if (mem_fd_.is_valid() && size > 0 && size <= kCachedPageSize &&
      !large_spanning_read) {
    const size_t count = ReadFromCache(address, size, buffer);
    if (count > 0) {
      return static_cast<ssize_t>(count);
    }
  }
  return read_up_to_(address, size, buffer);
}

size_t ProcessMemoryLinux::ReadFromCache(VMAddress address,
                                         size_t size,
                                         void* buffer) const {
  const VMAddress last_byte = address + (size - 1);
  if (last_byte < address) {
    return 0;  // wraps; the direct read says what that means
  }
  const VMAddress first_page = address & ~VMAddress{kCachedPageSize - 1};
  const VMAddress last_page = last_byte & ~VMAddress{kCachedPageSize - 1};

  const char* page = CachedPage(first_page, true);
  if (!page) {
    return 0;
  }
  const size_t offset = static_cast<size_t>(address - first_page);
  const size_t first_part = std::min(size, kCachedPageSize - offset);
  // Copied before a second page is looked up, which may take this slot.
  memcpy(buffer, page + offset, first_part);
  if (last_page == first_page) {
    return size;
  }
  // The rest only if its page is at hand: a string read asks for a whole
  // chunk but mostly ends in the first page, and a caller that needs more
  // comes back for it.
  page = CachedPage(last_page, false);
  if (!page) {
    return first_part;
  }
  memcpy(static_cast<char*>(buffer) + first_part, page, size - first_part);
  return size;
}

const char* ProcessMemoryLinux::CachedPage(VMAddress page_address,
                                           bool read_in) const {
  for (size_t slot = 0; slot < kCachedPages; ++slot) {
    if (cached_valid_[slot] && cached_addresses_[slot] == page_address) {
      return cache_.get() + slot * kCachedPageSize;
    }
  }
  if (!read_in || page_address > static_cast<VMAddress>(
                                     std::numeric_limits<off64_t>::max())) {
    return nullptr;
  }
  if (!cache_) {
    cache_ = std::make_unique<char[]>(kCachedPages * kCachedPageSize);
  }
  const size_t slot = next_victim_;
  next_victim_ = (next_victim_ + 1) % kCachedPages;
  char* const data = cache_.get() + slot * kCachedPageSize;
  // Silent: a page that does not read whole is read again directly, and
  // that read reports what went wrong.
  const ssize_t count = HANDLE_EINTR(pread64(
      mem_fd_.get(), data, kCachedPageSize, static_cast<off64_t>(page_address)));
  if (count != static_cast<ssize_t>(kCachedPageSize)) {
    cached_valid_[slot] = false;
    return nullptr;
  }
  cached_addresses_[slot] = page_address;
  cached_valid_[slot] = true;
  return data;
}

VMAddress ProcessMemoryLinux::PointerToAddress(VMAddress address) const {
  return ignore_top_byte_ ? address & 0x00ffffffffffffffULL : address;
}

}  // namespace wrenfold
