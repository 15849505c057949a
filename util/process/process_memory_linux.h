// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_PROCESS_PROCESS_MEMORY_LINUX_H_
#define WRENFOLD_UTIL_PROCESS_PROCESS_MEMORY_LINUX_H_

#include <sys/types.h>

#include <array>
#include <functional>
#include <memory>

#include "util/file/file_io.h"
#include "protocol/address_types.h"
#include "util/process/process_memory.h"

namespace wrenfold {

class PtraceConnection;

// Reads a traced Linux process's memory: through its /proc/<pid>/mem file
// when the handler can open it, otherwise through the connection's word-wise
// ptrace read (which, for a broker connection, travels over the broker's
// socket).
//
// Through the mem file, reads of up to a page are served from a few cached
// pages. A snapshot makes thousands of small reads close together (ELF
// headers, notes, dynamic arrays, the loader's list of modules), each of
// which would otherwise be a system call, and the traced process is stopped
// while it is read, so its pages do not change under the cache. An object
// lives for one capture (it belongs to its connection).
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

  static constexpr size_t kCachedPageSize = 4096;
  static constexpr size_t kCachedPages = 8;

 private:
  // Copies what it can of |size| bytes at |address| from cached pages and
  // returns the count: all of them, or, when they run on into a page that
  // is not cached, the part in the first page. 0 when the first page cannot
  // be read whole; the caller then reads directly, so short reads at the end
  // of readable memory behave as without the cache.
  size_t ReadFromCache(VMAddress address, size_t size, void* buffer) const;

  // The cached page at |page_address|; with |read_in|, read in if it is not
  // cached. nullptr when it is not cached and not read in, or cannot be
  // read whole.
  const char* CachedPage(VMAddress page_address, bool read_in) const;

  ReadFunction read_up_to_;
  // Allocated on the first cached read; page i is at i * kCachedPageSize.
  mutable std::unique_ptr<char[]> cache_;
  mutable std::array<VMAddress, kCachedPages> cached_addresses_;
  mutable std::array<bool, kCachedPages> cached_valid_;
  mutable size_t next_victim_;
  ScopedFileHandle mem_fd_;
  bool ignore_top_byte_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_PROCESS_PROCESS_MEMORY_LINUX_H_
