// Copyright 2026 The Wrenfold Authors

#include "util/linux/scoped_pr_set_dumpable.h"

#include <sys/prctl.h>

#include "base/logging.h"

namespace wrenfold {

// A failed query (-1) counts as not dumpable, so the flag is then set here and cleared again by
// the destructor.
ScopedPrSetDumpable::ScopedPrSetDumpable(bool may_log) : may_log_(may_log) {
  const int result = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  PLOG_IF(ERROR, result < 0 && may_log_) << "prctl";
  was_dumpable_ = result > 0;

  if (!was_dumpable_) {
    PLOG_IF(ERROR, prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0 && may_log_)
        << "prctl";
  }
}

// Clears the flag only when the constructor found it clear, so a caller that was dumpable stays
// so.
ScopedPrSetDumpable::~ScopedPrSetDumpable() {
  if (!was_dumpable_) {
    PLOG_IF(ERROR, prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 && may_log_)
        << "prctl";
  }
}

}  // namespace wrenfold
