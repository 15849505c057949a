// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_TEST_SUPPORT_REPORTING_CHILD_H_
#define WRENFOLD_UTIL_TEST_SUPPORT_REPORTING_CHILD_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace wrenfold {
namespace test {

// Starts the test program |name| (a sibling of the running test binary) with
// the number of a pipe's write end as its first argument, followed by
// |args|, and reads exactly |size| bytes of its report into |report|. |*pid|
// receives the child's process ID whenever it was started, so the caller can
// kill and reap it. Returns false when the program could not be started or
// did not report.
bool StartReportingChild(const std::string& name,
                         void* report,
                         size_t size,
                         pid_t* pid,
                         const std::vector<std::string>& args = {});

// A reporting child that is killed and reaped on destruction.
class ReportingChild {
 public:
  ReportingChild();
  ReportingChild(const ReportingChild&) = delete;
  ReportingChild& operator=(const ReportingChild&) = delete;
  ~ReportingChild();

  // Starts |name| with |args| as StartReportingChild does and waits for its
  // |size| bytes of report. Call once.
  bool Start(const std::string& name,
             void* report,
             size_t size,
             const std::vector<std::string>& args = {});

  // -1 until started.
  pid_t pid() const { return pid_; }
  // The program's path as it was started.
  const std::string& program() const { return program_; }

 private:
  std::string program_;
  pid_t pid_;
};

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_TEST_SUPPORT_REPORTING_CHILD_H_
