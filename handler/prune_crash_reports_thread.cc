// Copyright 2026 The Wrenfold Authors

#include "handler/prune_crash_reports_thread.h"

#include <utility>

#include "database/crash_report_database.h"

namespace wrenfold {

namespace {

constexpr double kPruneInterval = 86400;
constexpr double kInitialDelay = 600;

}  // namespace

// thread_ gets this object as its delegate while the later members are still unset; that is
// harmless because no run happens before Start().
PruneCrashReportThread::PruneCrashReportThread(CrashReportDatabase* database,
                                               ConditionFactory make_condition)
    : thread_(kPruneInterval, this),
      make_condition_(std::move(make_condition)),
      database_(database) {}

PruneCrashReportThread::~PruneCrashReportThread() = default;

void PruneCrashReportThread::Start() {
  thread_.Start(kInitialDelay);
}

void PruneCrashReportThread::Stop() {
  thread_.Stop();
}

// The thread argument is ignored, so a direct call with null works.
void PruneCrashReportThread::DoWork(const WorkerThread* /* thread */) {
  database_->CleanDatabase(kLockfileTTL);
  // Made after CleanDatabase and destroyed when DoWork returns, so no total carries into the next
  // run.
  std::unique_ptr<PruneCondition> condition = make_condition_();
  PruneCrashReportDatabase(database_, condition.get());
}

}  // namespace wrenfold
