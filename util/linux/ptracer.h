// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_PTRACER_H_
#define WRENFOLD_UTIL_LINUX_PTRACER_H_

#include <sys/types.h>

#include "util/linux/thread_info.h"
#include "protocol/address_types.h"

namespace wrenfold {

// Reads register sets and memory of threads the caller has already attached
// to with ptrace. It attaches to nothing itself.
class Ptracer {
 public:
  // The width is unknown (reported as 32-bit) until Initialize() succeeds.
  // With |can_log| false nothing is ever logged, so the ptrace broker, which
  // runs in a forked copy of a crashed client, can use it.
  explicit Ptracer(bool can_log);

  // For a caller that already knows the width of the traced process.
  Ptracer(bool is_64_bit, bool can_log);

  Ptracer(const Ptracer&) = delete;
  Ptracer& operator=(const Ptracer&) = delete;
  ~Ptracer();

  // Learns the width of the attached process |pid| from the size of its
  // general register set.
  bool Initialize(pid_t pid);

  bool Is64Bit() const { return is_64_bit_; }

  // Fills |info| with the registers and TLS base of the attached thread
  // |tid|, read in the width of the process.
  bool GetThreadInfo(pid_t tid, ThreadInfo* info);

  // Reads up to |size| bytes at |address| of the attached process |pid| one
  // word at a time. Returns the count read, which is short when the read
  // runs into an unreadable page, or -1 when nothing could be read.
  ssize_t ReadUpTo(pid_t pid,
                   LinuxVMAddress address,
                   size_t size,
                   char* buffer);

 private:
  // Reads the bytes from |address| to the end of its page (at most |size|)
  // through the page's last word, for a read whose word at |address| ran into
  // the next, unreadable page. Returns the count or -1; logs only when
  // |log_failure| (and logging is allowed).
  ssize_t ReadLastBytes(pid_t pid,
                        LinuxVMAddress address,
                        size_t size,
                        char* buffer,
                        bool log_failure);

  bool GetGeneralPurposeRegisters(pid_t tid, ThreadInfo* info);
  bool GetFloatingPointRegisters(pid_t tid, ThreadInfo* info);
  bool GetThreadArea32(pid_t tid, ThreadInfo* info);

  bool is_64_bit_;
  bool can_log_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_PTRACER_H_
