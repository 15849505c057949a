// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_DATABASE_PRUNE_CRASH_REPORTS_H_
#define WRENFOLD_DATABASE_PRUNE_CRASH_REPORTS_H_

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <memory>

#include "database/crash_report_database.h"

namespace wrenfold {

// Selects reports to delete. Asked about one report at a time, newest first;
// a condition may keep state between calls, so a fresh one is made for each
// pruning run.
class PruneCondition {
 public:
  // Keeps the newest reports up to 128 MiB and nothing created before the
  // day that lies 365 days back.
  static std::unique_ptr<PruneCondition> GetDefault();

  virtual ~PruneCondition() {}

  virtual bool ShouldPruneReport(const CrashReportDatabase::Report& report) = 0;
};

// Selects reports created before the start (UTC midnight) of the day that lies
// |max_age_in_days| days before the day of construction.
class AgePruneCondition final : public PruneCondition {
 public:
  explicit AgePruneCondition(int max_age_in_days);
  // The same with |now| in place of the current time.
  AgePruneCondition(int max_age_in_days, time_t now);

  bool ShouldPruneReport(const CrashReportDatabase::Report& report) override;

  time_t oldest_report_time() const { return oldest_report_time_; }

 private:
  const time_t oldest_report_time_;
};

// Adds up the sizes of the reports it is asked about, in whole KiB, and
// selects every report from the one that makes the total exceed the limit on.
class DatabaseSizePruneCondition final : public PruneCondition {
 public:
  explicit DatabaseSizePruneCondition(size_t max_size_in_kb);

  bool ShouldPruneReport(const CrashReportDatabase::Report& report) override;

 private:
  const uint64_t max_size_in_kb_;
  uint64_t measured_size_in_kb_;
};

// Combines two conditions with short-circuit AND or OR: the right side is not
// asked (and so does not count the report) when the left one decides.
class BinaryPruneCondition final : public PruneCondition {
 public:
  enum Operator : int {
    AND = 0,
    OR = 1,
  };

  BinaryPruneCondition(Operator op,
                       std::unique_ptr<PruneCondition> lhs,
                       std::unique_ptr<PruneCondition> rhs);

  bool ShouldPruneReport(const CrashReportDatabase::Report& report) override;

 private:
  const Operator op_;
  const std::unique_ptr<PruneCondition> lhs_;
  const std::unique_ptr<PruneCondition> rhs_;
};

// Deletes every pending or completed report that |condition| selects, asking
// about them newest first. Returns how many were deleted. Reports that are
// busy while listed are neither asked about nor deleted.
size_t PruneCrashReportDatabase(CrashReportDatabase* database,
                                PruneCondition* condition);

}  // namespace wrenfold

#endif  // WRENFOLD_DATABASE_PRUNE_CRASH_REPORTS_H_
