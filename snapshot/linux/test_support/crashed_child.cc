// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/test_support/crashed_child.h"

#include <string.h>

#include "base/logging.h"

namespace wrenfold {
namespace test {

CrashedChild::CrashedChild() : temp_dir_(), report_(), child_() {
  // Clears the report, padding included, before the child fills it.
  memset(&report_, 0, sizeof(report_));
}

CrashedChild::~CrashedChild() {
  // Detach before the child is killed and reaped.
  connection_.reset();
}

bool CrashedChild::Start(const std::string& kind, int64_t memory_cap) {
  // A negative cap is passed as "-", asking for no memory around registers; a cap of 4096 is
  // passed as "4096".
  const std::string cap_arg =
      memory_cap >= 0 ? std::to_string(memory_cap) : std::string("-");
  if (!child_.Start("crash_snapshot_child", &report_, sizeof(report_),
                    {kind, cap_arg, temp_dir_.path().value()})) {
    LOG(ERROR) << "no report from " << child_.program();
    return false;
  }
  // If no report arrives, connection() stays null; otherwise the result is whether the attach
  // worked.
  connection_ = std::make_unique<DirectPtraceConnection>();
  return connection_->Initialize(child_.pid());
}

}  // namespace test
}  // namespace wrenfold
