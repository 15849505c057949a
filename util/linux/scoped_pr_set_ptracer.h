// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_SCOPED_PR_SET_PTRACER_H_
#define WRENFOLD_UTIL_LINUX_SCOPED_PR_SET_PTRACER_H_

#include <sys/types.h>

namespace wrenfold {

// Names |pid| as a process allowed to trace the caller (under a restrictive
// ptrace scope) for the lifetime of the object.
class ScopedPrSetPtracer {
 public:
  // |may_log| false keeps the object silent, for use in a signal handler.
  // EINVAL (no ptrace-scope module in the kernel) is never logged: there is
  // then nothing to grant.
  ScopedPrSetPtracer(pid_t pid, bool may_log);
  ScopedPrSetPtracer(const ScopedPrSetPtracer&) = delete;
  ScopedPrSetPtracer& operator=(const ScopedPrSetPtracer&) = delete;
  ~ScopedPrSetPtracer();

 private:
  bool success_;
  bool may_log_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_SCOPED_PR_SET_PTRACER_H_
