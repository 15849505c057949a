// Copyright 2026 The Wrenfold Authors

#include "util/linux/ptracer.h"

#include <asm/ldt.h>
#include <elf.h>
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/uio.h>

#include <algorithm>

#include "base/logging.h"

namespace wrenfold {

namespace {

constexpr size_t kRegisterSetSize64 = sizeof(ThreadContext::t64_t);
constexpr size_t kRegisterSetSize32 = sizeof(ThreadContext::t32_t);
constexpr size_t kFxsaveSize = 512;
static_assert(sizeof(FloatContext::f64_t::fxsave_t) == kFxsaveSize);
static_assert(sizeof(FloatContext::f32_t::fxsave_t) == kFxsaveSize);

// The note type of a 32-bit task's fxsave image, missing from some headers.
constexpr unsigned int kNtPrxfpreg = 0x46e62b7f;

// PTRACE_GET_THREAD_AREA; not every system header names it for x86-64.
constexpr int kPtraceGetThreadArea = 25;

// Memory is read in whole words of this size.
constexpr size_t kWordSize = sizeof(long);
static_assert(kWordSize == 8);

// Pages are taken as 4096 bytes, the only page size of x86 user space.
constexpr LinuxVMAddress kPageSize = 4096;

// Issues PTRACE_GETREGSET for |note_type| into |data|. Returns the length the
// kernel filled, or 0 when the call failed (logged when |can_log|).
size_t GetRegisterSet(pid_t tid,
                      unsigned int note_type,
                      void* data,
                      size_t size,
                      bool can_log) {
  iovec iov;
  iov.iov_base = data;
  iov.iov_len = size;
  if (ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(note_type), &iov) !=
      0) {
    PLOG_IF(ERROR, can_log) << "ptrace";
    return 0;
  }
  return iov.iov_len;
}

}  // namespace

Ptracer::Ptracer(bool can_log) : is_64_bit_(false), can_log_(can_log) {}

Ptracer::Ptracer(bool is_64_bit, bool can_log)
    : is_64_bit_(is_64_bit), can_log_(can_log) {}

Ptracer::~Ptracer() = default;

bool Ptracer::Initialize(pid_t pid) {
  ThreadContext context;
  const size_t length =
      GetRegisterSet(pid, NT_PRSTATUS, &context, sizeof(context), can_log_);
  if (length == kRegisterSetSize64) {
    is_64_bit_ = true;
    return true;
  }
  if (length == kRegisterSetSize32) {
    is_64_bit_ = false;
    return true;
  }
  LOG_IF(ERROR, can_log_) << "Unexpected registers size " << length
                          << " != " << kRegisterSetSize64 << ", "
                          << kRegisterSetSize32;
  return false;
}

bool Ptracer::GetGeneralPurposeRegisters(pid_t tid, ThreadInfo* info) {
  const size_t expected = is_64_bit_ ? kRegisterSetSize64 : kRegisterSetSize32;
  const size_t length = GetRegisterSet(tid,
                                       NT_PRSTATUS,
                                       &info->thread_context,
                                       sizeof(info->thread_context),
                                       can_log_);
  if (length != expected) {
    LOG_IF(ERROR, can_log_)
        << "Unexpected registers size " << length << " != " << expected;
    return false;
  }
  return true;
}

bool Ptracer::GetFloatingPointRegisters(pid_t tid, ThreadInfo* info) {
  void* fxsave = is_64_bit_
                     ? static_cast<void*>(&info->float_context.f64.fxsave)
                     : static_cast<void*>(&info->float_context.f32.fxsave);
  const unsigned int note_type = is_64_bit_ ? NT_PRFPREG : kNtPrxfpreg;
  const size_t length =
      GetRegisterSet(tid, note_type, fxsave, kFxsaveSize, can_log_);
  if (length == 0) {
    // The failed request is logged already.
    return false;
  }
  if (length != kFxsaveSize) {
    LOG_IF(ERROR, can_log_) << "Unexpected registers size " << length
                            << " != " << kFxsaveSize;
    return false;
  }
  return true;
}

bool Ptracer::GetThreadArea32(pid_t tid, ThreadInfo* info) {
  // The gs selector's index (bits 3-15) names the TLS descriptor.
  const unsigned int index = (info->thread_context.t32.xgs >> 3) & 0x1fff;
  user_desc desc;
  memset(&desc, 0, sizeof(desc));
  if (ptrace(static_cast<__ptrace_request>(kPtraceGetThreadArea),
             tid,
             reinterpret_cast<void*>(static_cast<uintptr_t>(index)),
             &desc) != 0) {
    PLOG_IF(ERROR, can_log_) << "ptrace";
    return false;
  }
  info->thread_specific_data_address = desc.base_addr;
  return true;
}

bool Ptracer::GetThreadInfo(pid_t tid, ThreadInfo* info) {
  if (!GetGeneralPurposeRegisters(tid, info) ||
      !GetFloatingPointRegisters(tid, info)) {
    return false;
  }
  if (is_64_bit_) {
    info->thread_specific_data_address = info->thread_context.t64.fs_base;
    return true;
  }
  return GetThreadArea32(tid, info);
}

ssize_t Ptracer::ReadUpTo(pid_t pid,
                          LinuxVMAddress address,
                          size_t size,
                          char* buffer) {
  if (size == 0)
    return 0;
  // The count is returned as ssize_t.
  size = std::min(size, static_cast<size_t>(SSIZE_MAX));

  size_t count = 0;
  while (count < size) {
    errno = 0;
    const LinuxVMAddress next = address + count;
    const size_t left = size - count;
    const long word =
        ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(next), nullptr);
    if (errno == EIO) {
      // The word runs into (or lies in) an unreadable page. What was read
      // before it is good data: report it as a short read rather than
      // failing the whole read when the page end gives nothing more.
      const ssize_t last = ReadLastBytes(pid, next, left, buffer, count == 0);
      if (last < 0)
        return count > 0 ? static_cast<ssize_t>(count) : -1;
      return static_cast<ssize_t>(count) + last;
    }
    if (errno != 0) {
      PLOG_IF(ERROR, can_log_) << "ptrace";
      return -1;
    }
    // With fewer than a word left, the whole word was read; keep its first
    // bytes.
    const size_t copy = std::min(left, kWordSize);
    memcpy(buffer, &word, copy);
    buffer += copy;
    count += copy;
  }
  return static_cast<ssize_t>(size);
}

ssize_t Ptracer::ReadLastBytes(pid_t pid,
                               LinuxVMAddress address,
                               size_t size,
                               char* buffer,
                               bool log_failure) {
  const LinuxVMAddress page_end = (address + kPageSize - 1) & ~(kPageSize - 1);
  const LinuxVMAddress last_word = page_end - kWordSize;
  // Only a word that straddles the page end can be saved by reading the
  // page's last word; an address at a page start has nothing readable here.
  if (!(address > last_word && address < page_end)) {
    PLOG_IF(ERROR, can_log_ && log_failure) << "ptrace";
    return -1;
  }

  errno = 0;
  const long word =
      ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(last_word), nullptr);
  if (errno != 0) {
    PLOG_IF(ERROR, can_log_ && log_failure) << "ptrace";
    return -1;
  }

  const size_t available = static_cast<size_t>(page_end - address);
  const size_t copy = std::min(size, available);
  memcpy(buffer,
         reinterpret_cast<const char*>(&word) + (address - last_word),
         copy);
  return static_cast<ssize_t>(copy);
}

}  // namespace wrenfold
