// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_PRUNE_CRASH_REPORTS_THREAD_H_
#define WRENFOLD_HANDLER_PRUNE_CRASH_REPORTS_THREAD_H_

#include <functional>
#include <memory>

#include "database/prune_crash_reports.h"
#include "util/thread/stoppable.h"
#include "util/thread/worker_thread.h"

namespace wrenfold {

class CrashReportDatabase;

// Once a day, cleans the database of leftovers and then prunes it.
//
// The condition is made anew for every run: a condition keeps state (the
// size total, the age cutoff fixed at its construction), and one reused over
// months would count every earlier run's reports and, once that total passed
// its limit, delete every report it ever saw again.
class PruneCrashReportThread : public WorkerThread::Delegate, public Stoppable {
 public:
  // Makes the condition of one pruning run.
  using ConditionFactory = std::function<std::unique_ptr<PruneCondition>()>;

  // Lifetime of leftovers and lock files handed to CleanDatabase: three days.
  static constexpr time_t kLockfileTTL = 259200;

  // |database| is not owned and must outlive this object. Pass
  // PruneCondition::GetDefault as |make_condition| for the default policy.
  PruneCrashReportThread(CrashReportDatabase* database,
                         ConditionFactory make_condition);
  PruneCrashReportThread(const PruneCrashReportThread&) = delete;
  PruneCrashReportThread& operator=(const PruneCrashReportThread&) = delete;
  ~PruneCrashReportThread() override;

  // Stoppable: the first run comes 600 seconds after Start(), then one every
  // 86400 seconds. Stop() waits for a run in progress.
  void Start() override;
  void Stop() override;

  // WorkerThread::Delegate: one cleaning and pruning run.
  void DoWork(const WorkerThread* thread) override;

 private:
  WorkerThread thread_;
  ConditionFactory make_condition_;
  CrashReportDatabase* database_;  // weak
};

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_PRUNE_CRASH_REPORTS_THREAD_H_
