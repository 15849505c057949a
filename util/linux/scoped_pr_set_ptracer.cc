// Copyright 2026 The Wrenfold Authors

#include "util/linux/scoped_pr_set_ptracer.h"

#include <errno.h>
#include <sys/prctl.h>

#include "base/logging.h"

namespace wrenfold {

ScopedPrSetPtracer::ScopedPrSetPtracer(pid_t pid, bool may_log)
    : may_log_(may_log) {
  // When this fails, success_ stays false and the destructor changes nothing; errno is tested
  // right after the failing prctl.
  success_ = prctl(PR_SET_PTRACER, pid, 0, 0, 0) == 0;
  PLOG_IF(ERROR, !success_ && may_log_ && errno != EINVAL) << "prctl";
}

ScopedPrSetPtracer::~ScopedPrSetPtracer() {
  // Passing 0 removes the named tracer again, for the process as a whole.
  if (success_) {
    PLOG_IF(ERROR, prctl(PR_SET_PTRACER, 0, 0, 0, 0) != 0 && may_log_)
        << "prctl";
  }
}

}  // namespace wrenfold
