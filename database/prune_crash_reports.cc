// Copyright 2026 The Wrenfold Authors

#include "database/prune_crash_reports.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/logging.h"

namespace wrenfold {

namespace {

constexpr time_t kSecondsPerDay = 86400;
constexpr size_t kDefaultMaxSizeInKB = 128 * 1024;
constexpr int kDefaultMaxAgeInDays = 365;

time_t OldestReportTime(int max_age_in_days, time_t now) {
  // 64-bit arithmetic: a large |max_age_in_days| cannot overflow here.
  const int64_t cutoff =
      static_cast<int64_t>(now) - int64_t{max_age_in_days} * kSecondsPerDay;
  return static_cast<time_t>((cutoff / kSecondsPerDay) * kSecondsPerDay);
}

}  // namespace

// static
std::unique_ptr<PruneCondition> PruneCondition::GetDefault() {
  // The size condition is the left operand, so it sees every report.
  return std::make_unique<BinaryPruneCondition>(
      BinaryPruneCondition::OR,
      std::make_unique<DatabaseSizePruneCondition>(kDefaultMaxSizeInKB),
      std::make_unique<AgePruneCondition>(kDefaultMaxAgeInDays));
}

AgePruneCondition::AgePruneCondition(int max_age_in_days)
    : AgePruneCondition(max_age_in_days, time(nullptr)) {}

AgePruneCondition::AgePruneCondition(int max_age_in_days, time_t now)
    : oldest_report_time_(OldestReportTime(max_age_in_days, now)) {}

bool AgePruneCondition::ShouldPruneReport(
    const CrashReportDatabase::Report& report) {
  return report.creation_time < oldest_report_time_;
}

DatabaseSizePruneCondition::DatabaseSizePruneCondition(size_t max_size_in_kb)
    : max_size_in_kb_(max_size_in_kb), measured_size_in_kb_(0) {}

bool DatabaseSizePruneCondition::ShouldPruneReport(
    const CrashReportDatabase::Report& report) {
  // Whole KiB, rounded up, without overflowing for the largest sizes.
  const uint64_t size_in_kb =
      report.total_size / 1024 + (report.total_size % 1024 != 0 ? 1 : 0);
  if (__builtin_add_overflow(
          measured_size_in_kb_, size_in_kb, &measured_size_in_kb_)) {
    measured_size_in_kb_ = UINT64_MAX;
  }
  return measured_size_in_kb_ > max_size_in_kb_;
}

BinaryPruneCondition::BinaryPruneCondition(Operator op,
                                           std::unique_ptr<PruneCondition> lhs,
                                           std::unique_ptr<PruneCondition> rhs)
    : op_(op), lhs_(std::move(lhs)), rhs_(std::move(rhs)) {}

bool BinaryPruneCondition::ShouldPruneReport(
    const CrashReportDatabase::Report& report) {
  switch (op_) {
    case AND:
      return lhs_->ShouldPruneReport(report) && rhs_->ShouldPruneReport(report);
    case OR:
      return lhs_->ShouldPruneReport(report) || rhs_->ShouldPruneReport(report);
  }
  NOTREACHED();
  return false;
}

size_t PruneCrashReportDatabase(CrashReportDatabase* database,
                                PruneCondition* condition) {
  // Listed without taking each report's lock (DeleteReport() takes it), so
  // a report costs reading its metadata, not also making and removing its
  // lock. Busy reports are left alone; damaged ones are deleted as the
  // handler's own listings would delete them.
  std::vector<CrashReportDatabase::Report> reports;
  std::vector<CrashReportDatabase::DamagedReport> damaged;
  for (const bool pending : {true, false}) {
    std::vector<CrashReportDatabase::Report> listed;
    if (database->InspectReports(pending, &listed, &damaged) !=
        CrashReportDatabase::kNoError) {
      LOG(ERROR) << "PruneCrashReportDatabase: Failed to get "
                 << (pending ? "pending" : "completed") << " reports";
      return 0;
    }
    for (CrashReportDatabase::Report& report : listed) {
      if (!report.busy)
        reports.push_back(std::move(report));
    }
  }
  for (const CrashReportDatabase::DamagedReport& report : damaged)
    database->DeleteReport(report.uuid);

  std::sort(reports.begin(),
            reports.end(),
            [](const CrashReportDatabase::Report& a,
               const CrashReportDatabase::Report& b) {
              return a.creation_time > b.creation_time;
            });

  size_t deleted = 0;
  for (const CrashReportDatabase::Report& report : reports) {
    if (!condition->ShouldPruneReport(report))
      continue;
    if (database->DeleteReport(report.uuid) == CrashReportDatabase::kNoError) {
      ++deleted;
    } else {
      LOG(ERROR) << "Database Pruning: Failed to remove report "
                 << report.uuid.ToString();
    }
  }
  return deleted;
}

}  // namespace wrenfold
