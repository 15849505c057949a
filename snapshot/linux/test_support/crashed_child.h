// Copyright 2026 The Wrenfold Authors
//
// The test program crash_snapshot_child, started and crashed in a chosen way
// and then traced, for tests that snapshot (and dump) a really crashed
// process.

#ifndef WRENFOLD_SNAPSHOT_LINUX_TEST_SUPPORT_CRASHED_CHILD_H_
#define WRENFOLD_SNAPSHOT_LINUX_TEST_SUPPORT_CRASHED_CHILD_H_

#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "snapshot/linux/test_support/crash_snapshot_child.h"
#include "util/linux/direct_ptrace_connection.h"
#include "util/test_support/reporting_child.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace test {

class CrashedChild {
 public:
  CrashedChild();
  CrashedChild(const CrashedChild&) = delete;
  CrashedChild& operator=(const CrashedChild&) = delete;
  // Detaches, then kills and reaps the child.
  ~CrashedChild();

  // Starts the program, lets it crash by |kind| (one of the kCrash names),
  // waits for its report and attaches to it. With |memory_cap| >= 0 the
  // program asks for memory around registers with that budget.
  bool Start(const std::string& kind, int64_t memory_cap = -1);

  pid_t pid() const { return child_.pid(); }
  // The program's path as it was started.
  const std::string& program() const { return child_.program(); }
  const crash_snapshot_child::Report& report() const { return report_; }
  DirectPtraceConnection* connection() { return connection_.get(); }

 private:
  ScopedTempDir temp_dir_;
  crash_snapshot_child::Report report_;
  ReportingChild child_;
  std::unique_ptr<DirectPtraceConnection> connection_;
};

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_TEST_SUPPORT_CRASHED_CHILD_H_
