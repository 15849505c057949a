// Copyright 2026 The Wrenfold Authors

#include "util/posix/scoped_mmap.h"

#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "base/logging.h"
#include "base/memory/page_size.h"

namespace wrenfold {

namespace {

// |len| extended to whole pages. A length whose rounding overflows is fatal:
// no mapping can be that long, so the caller has broken its own invariant.
size_t RoundPage(size_t len) {
  const size_t mask = base::GetPageSize() - 1;
  CHECK_LE(len, SIZE_MAX - mask);
  return (len + mask) & ~mask;
}

bool Munmap(uintptr_t addr, size_t len, bool can_log) {
  if (syscall(SYS_munmap, addr, len) != 0) {
    PLOG_IF(ERROR, can_log) << "munmap";
    return false;
  }
  return true;
}

}  // namespace

ScopedMmap::ScopedMmap(bool can_log)
    : addr_(MAP_FAILED), len_(0), can_log_(can_log) {}

ScopedMmap::~ScopedMmap() {
  Reset();
}

bool ScopedMmap::Reset() {
  return ResetAddrLen(MAP_FAILED, 0);
}

bool ScopedMmap::ResetAddrLen(void* addr, size_t len) {
  const bool new_valid = addr != MAP_FAILED;
  const uintptr_t new_addr = reinterpret_cast<uintptr_t>(addr);
  const size_t new_len_round = new_valid ? RoundPage(len) : 0;
  if (new_valid) {
    CHECK_EQ(new_addr % base::GetPageSize(), 0u);
    CHECK_NE(len, 0u);
    CHECK_LE(new_len_round, UINTPTR_MAX - new_addr);
  } else {
    CHECK_EQ(len, 0u);
  }

  bool result = true;
  if (is_valid()) {
    const uintptr_t old_addr = reinterpret_cast<uintptr_t>(addr_);
    const size_t old_len_round = RoundPage(len_);
    const uintptr_t old_end = old_addr + old_len_round;
    if (!new_valid) {
      result = Munmap(old_addr, old_len_round, can_log_);
    } else {
      const uintptr_t new_end = new_addr + new_len_round;
      // The part of the old mapping before the new range.
      if (old_addr < new_addr) {
        result &= Munmap(
            old_addr, std::min(old_end, new_addr) - old_addr, can_log_);
      }
      // The part of the old mapping after the new range.
      if (old_end > new_end) {
        const uintptr_t start = std::max(old_addr, new_end);
        result &= Munmap(start, old_end - start, can_log_);
      }
    }
  }

  addr_ = addr;
  len_ = len;
  return result;
}

bool ScopedMmap::ResetMmap(void* addr,
                           size_t len,
                           int prot,
                           int flags,
                           int fd,
                           off_t offset) {
  // Release first, so that a new mapping may use the old one's address space.
  // A failure to unmap the old mapping does not stop the new one.
  Reset();

  void* new_addr = reinterpret_cast<void*>(
      syscall(SYS_mmap, addr, len, prot, flags, fd, offset));
  if (new_addr == MAP_FAILED) {
    PLOG_IF(ERROR, can_log_) << "mmap";
    return false;
  }
  addr_ = new_addr;
  len_ = len;
  return true;
}

bool ScopedMmap::Mprotect(int prot) {
  CHECK(is_valid());
  if (syscall(SYS_mprotect, addr_, RoundPage(len_), prot) != 0) {
    PLOG_IF(ERROR, can_log_) << "mprotect";
    return false;
  }
  return true;
}

void* ScopedMmap::release() {
  void* addr = addr_;
  addr_ = MAP_FAILED;
  len_ = 0;
  return addr;
}

}  // namespace wrenfold
