// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_POSIX_SCOPED_MMAP_H_
#define WRENFOLD_UTIL_POSIX_SCOPED_MMAP_H_

#include <stddef.h>
#include <sys/mman.h>
#include <sys/types.h>

namespace wrenfold {

// Owns one memory mapping and unmaps it on destruction. Mappings are made,
// changed and removed with direct system calls rather than the system
// library's wrappers, so that this also works where those are intercepted.
// Lengths are extended to whole pages. An object made with |can_log| false
// never logs, for use where logging is not safe.
class ScopedMmap {
 public:
  explicit ScopedMmap(bool can_log = true);
  ScopedMmap(const ScopedMmap&) = delete;
  ScopedMmap& operator=(const ScopedMmap&) = delete;
  ~ScopedMmap();

  // Unmaps the whole mapping; false if that failed.
  bool Reset();

  // Takes over the page-aligned mapping at |addr| of |len| bytes (MAP_FAILED
  // and 0 for none) and unmaps the pages of the previous mapping that the new
  // range does not cover. False if an unmapping failed; the new range is held
  // either way.
  bool ResetAddrLen(void* addr, size_t len);

  // Releases the current mapping, then maps as mmap() does. On failure the
  // object is left empty.
  bool ResetMmap(void* addr,
                 size_t len,
                 int prot,
                 int flags,
                 int fd,
                 off_t offset);

  // Changes the protection of the whole mapping.
  bool Mprotect(int prot);

  // Returns the address and forgets the mapping without unmapping it.
  [[nodiscard]] void* release();

  bool is_valid() const { return addr_ != MAP_FAILED; }
  void* addr() const { return addr_; }
  template <typename T>
  T addr_as() const {
    return reinterpret_cast<T>(addr_);
  }
  size_t len() const { return len_; }

 private:
  void* addr_;      // the mapping, or MAP_FAILED
  size_t len_;      // its length as given; whole pages are mapped
  bool can_log_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_POSIX_SCOPED_MMAP_H_
