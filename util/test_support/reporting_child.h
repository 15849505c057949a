// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_TEST_SUPPORT_REPORTING_CHILD_H_
#define WRENFOLD_UTIL_TEST_SUPPORT_REPORTING_CHILD_H_

#include <sys/types.h>

#include <string>

namespace wrenfold {
namespace test {

// Starts the test program |name| (a sibling of the running test binary) with
// the number of a pipe's write end as its only argument, and reads exactly
// |size| bytes of its report into |report|. |*pid| receives the child's
// process ID whenever it was started, so the caller can kill and reap it.
// Returns false when the program could not be started or did not report.
bool StartReportingChild(const std::string& name,
                         void* report,
                         size_t size,
                         pid_t* pid);

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_TEST_SUPPORT_REPORTING_CHILD_H_
