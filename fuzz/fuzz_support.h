// Copyright 2026 The Wrenfold Authors
//
// What every fuzz target does the same way.

#ifndef WRENFOLD_FUZZ_FUZZ_SUPPORT_H_
#define WRENFOLD_FUZZ_FUZZ_SUPPORT_H_

#include <stdio.h>
#include <stdlib.h>

#include "base/logging.h"

namespace wrenfold {
namespace fuzz {

// Turns logging off once per process: the code under test logs every input
// it refuses, and refusals are most of what a fuzzer feeds it.
inline void TurnOffLogging() {
  static const bool initialized = [] {
    logging::LoggingSettings settings;
    settings.logging_dest = logging::LOG_NONE;
    return logging::InitLogging(settings);
  }();
  (void)initialized;
}

// Ends the run as a finding when a property of the code under test fails.
inline void Require(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "%s\n", what);
    abort();
  }
}

}  // namespace fuzz
}  // namespace wrenfold

#endif  // WRENFOLD_FUZZ_FUZZ_SUPPORT_H_
