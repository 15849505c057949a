// Copyright 2026 The Wrenfold Authors

#include "database/prune_crash_reports.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "database/test_support/database_test_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/test_support/log_capture.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace test {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::UnorderedElementsAre;
using Report = CrashReportDatabase::Report;

constexpr time_t kDay = 86400;
constexpr uint64_t kMiB = 1024 * 1024;

// Only size and creation time are set; the conditions tested here read nothing else.
Report ReportOf(uint64_t total_size, time_t creation_time = 0) {
  Report report;
  report.total_size = total_size;
  report.creation_time = creation_time;
  return report;
}

// Counts the reports it is asked about and answers with a fixed result.
class CountingCondition final : public PruneCondition {
 public:
  // The counter belongs to the test, so it survives after a BinaryPruneCondition destroys the
  // conditions it owns.
  CountingCondition(bool result, int* calls) : result_(result), calls_(calls) {}
  bool ShouldPruneReport(const Report&) override {
    ++*calls_;
    return result_;
  }

 private:
  const bool result_;
  int* const calls_;
};

TEST(PruneCondition, SizeCountsWholeKiBRoundedUp) {
  struct Case {
    uint64_t size;
    bool pruned;  // with a limit of 1 KiB, after 1 KiB already counted
  } cases[] = {
      {0, false},
      {1, true},
      {1024, true},
  };
  // With a limit of 1 KiB, the first 1024-byte report brings the total to exactly 1, which is not
  // over. Then 0 bytes adds 0 and is kept; 1 byte rounds up to 1 KiB and 1024 bytes is 1 KiB, both
  // making 2 and so pruned.
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.size);
    DatabaseSizePruneCondition condition(1);
    EXPECT_FALSE(condition.ShouldPruneReport(ReportOf(1024)));
    EXPECT_EQ(condition.ShouldPruneReport(ReportOf(test_case.size)),
              test_case.pruned);
  }

  // A size near the largest value neither wraps the total nor the rounding.
  DatabaseSizePruneCondition huge(1);
  // UINT64_MAX / 1024 plus 1 for the remainder stays in range. The second call's sum overflows and
  // is held at UINT64_MAX, still over the limit.
  EXPECT_TRUE(huge.ShouldPruneReport(ReportOf(UINT64_MAX)));
  EXPECT_TRUE(huge.ShouldPruneReport(ReportOf(UINT64_MAX)));
}

TEST(PruneCondition, AgeCutoffIsTheStartOfTheDay) {
  // 2024-03-10 15:00:00 UTC.
  const time_t now = 1710082800;
  // 365 days before now lands at 15:00 on a day; flooring to the day gives 1678492800. The
  // comparison is strict, so one second before is pruned and the cutoff itself is kept.
  AgePruneCondition condition(365, now);
  // 2023-03-11 00:00:00 UTC.
  EXPECT_EQ(condition.oldest_report_time(), 1678492800);
  EXPECT_TRUE(condition.ShouldPruneReport(ReportOf(0, 1678492799)));
  EXPECT_FALSE(condition.ShouldPruneReport(ReportOf(0, 1678492800)));

  // Relative to the real clock: 366 days ago at noon goes, 364 days stays.
  AgePruneCondition by_clock(365);
  // The cutoff is midnight 365 days back, so noon 366 days back falls before it and noon 364 days
  // back after.
  const time_t today = time(nullptr) / kDay * kDay;
  EXPECT_TRUE(by_clock.ShouldPruneReport(ReportOf(0, today - 366 * kDay + kDay / 2)));
  EXPECT_FALSE(by_clock.ShouldPruneReport(ReportOf(0, today - 364 * kDay + kDay / 2)));
}

TEST(PruneCondition, BinaryConditionsShortCircuit) {
  struct Case {
    BinaryPruneCondition::Operator op;
    bool lhs;
    bool rhs;
    bool result;
    int rhs_calls;
  } cases[] = {
      {BinaryPruneCondition::AND, false, true, false, 0},
      {BinaryPruneCondition::AND, true, false, false, 1},
      {BinaryPruneCondition::AND, true, true, true, 1},
      {BinaryPruneCondition::OR, true, false, true, 0},
      {BinaryPruneCondition::OR, false, true, true, 1},
      {BinaryPruneCondition::OR, false, false, false, 1},
  };
  // rhs_calls is 0 exactly where the left answer decides: false under AND, true under OR.
  for (const Case& test_case : cases) {
    SCOPED_TRACE(testing::Message() << test_case.op << test_case.lhs
                                    << test_case.rhs);
    int lhs_calls = 0;
    int rhs_calls = 0;
    BinaryPruneCondition condition(
        test_case.op,
        std::make_unique<CountingCondition>(test_case.lhs, &lhs_calls),
        std::make_unique<CountingCondition>(test_case.rhs, &rhs_calls));
    EXPECT_EQ(condition.ShouldPruneReport(Report()), test_case.result);
    EXPECT_EQ(lhs_calls, 1);
    EXPECT_EQ(rhs_calls, test_case.rhs_calls);
  }

  // A size condition on the right does not count what the left rejected.
  int calls = 0;
  // A size limit of 0 would select any nonzero report, but the left side's false decides first.
  BinaryPruneCondition and_condition(
      BinaryPruneCondition::AND,
      std::make_unique<CountingCondition>(false, &calls),
      std::make_unique<DatabaseSizePruneCondition>(0));
  EXPECT_FALSE(and_condition.ShouldPruneReport(ReportOf(1024)));
}

TEST(PruneConditionDeathTest, UnknownOperatorIsFatal) {
  // The value 2 matches neither case, so the switch falls through to NOTREACHED, which must end
  // the process with its message.
  BinaryPruneCondition condition(
      static_cast<BinaryPruneCondition::Operator>(2),
      std::make_unique<DatabaseSizePruneCondition>(0),
      std::make_unique<DatabaseSizePruneCondition>(0));
  EXPECT_DEATH(condition.ShouldPruneReport(Report()), "NOTREACHED hit");
}

class PruneDatabaseTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh database under its own temporary directory, and SetUp stops the test
    // if it cannot be made.
    db_ = CrashReportDatabase::Initialize(dir_.path().Append("db"));
    ASSERT_TRUE(db_);
  }

  // The pending and the completed reports.
  std::vector<UUID> RemainingReports() {
    std::vector<UUID> uuids = PendingReportUUIDs(db_.get());
    std::vector<Report> completed;
    EXPECT_EQ(db_->GetCompletedReports(&completed),
              CrashReportDatabase::kNoError);
    for (const Report& report : completed)
      uuids.push_back(report.uuid);
    return uuids;
  }

  ScopedTempDir dir_;
  std::unique_ptr<CrashReportDatabase> db_;
};

TEST_F(PruneDatabaseTest, DefaultKeepsNewestUpToTheSizeLimit) {
  const time_t now = time(nullptr);
  // Newest first, the running totals are 60, 120 and 180 MiB against 128 MiB, so only the oldest
  // is selected. The age condition selects none of these recent reports.
  const UUID oldest = AddReportOfSize(db_.get(), 60 * kMiB, now - 3 * kDay);
  const UUID middle = AddReportOfSize(db_.get(), 60 * kMiB, now - 2 * kDay);
  const UUID newest = AddReportOfSize(db_.get(), 60 * kMiB, now - 1 * kDay);
  // Completed reports are pruned alike.
  ASSERT_EQ(db_->SkipReportUpload(middle), CrashReportDatabase::kNoError);

  EXPECT_EQ(PruneCrashReportDatabase(db_.get(),
                                     PruneCondition::GetDefault().get()),
            1u);
  EXPECT_THAT(RemainingReports(), UnorderedElementsAre(middle, newest));
  // The dump file itself must be gone, not only the report's listing.
  EXPECT_FALSE(PathExists(
      dir_.path().Append("db/pending").Append(oldest.ToString() + ".dmp")));
}

TEST_F(PruneDatabaseTest, OversizedNewestReportGoesWithEverythingOlder) {
  const time_t now = time(nullptr);
  AddReportOfSize(db_.get(), 1, now - 2 * kDay);
  // The 200 MiB report alone exceeds the limit, and the total stays over when the older 1-byte
  // report is counted, so both go.
  AddReportOfSize(db_.get(), 200 * kMiB, now - kDay);
  EXPECT_EQ(PruneCrashReportDatabase(db_.get(),
                                     PruneCondition::GetDefault().get()),
            2u);
  EXPECT_TRUE(RemainingReports().empty());
}

TEST_F(PruneDatabaseTest, DefaultDeletesReportsOlderThanAYear) {
  const time_t today = time(nullptr) / kDay * kDay;
  // These sizes never reach the size limit, so only the age condition decides.
  const UUID old = AddReportOfSize(db_.get(), 10, today - 366 * kDay + kDay / 2);
  const UUID young =
      AddReportOfSize(db_.get(), 10, today - 364 * kDay + kDay / 2);
  EXPECT_EQ(PruneCrashReportDatabase(db_.get(),
                                     PruneCondition::GetDefault().get()),
            1u);
  EXPECT_THAT(RemainingReports(), UnorderedElementsAre(young));
  (void)old;
}

// Takes the report's lock when asked about it, so its deletion fails.
class LockingCondition final : public PruneCondition {
 public:
  explicit LockingCondition(const base::FilePath& db) : db_(db) {}
  bool ShouldPruneReport(const Report& report) override {
    // The lock is written under "pending", where this test's report lives.
    WriteFileBytes(
        db_.Append("pending").Append(report.uuid.ToString() + ".lock"), "");
    return true;
  }

 private:
  const base::FilePath db_;
};

TEST_F(PruneDatabaseTest, FailedDeleteIsLoggedAndNotCounted) {
  const UUID uuid = AddReportOfSize(db_.get(), 10, time(nullptr));
  LockingCondition condition(db_->DatabasePath());
  LogCapture log;
  // The failed deletion is not counted, is logged, and leaves the dump in place.
  EXPECT_EQ(PruneCrashReportDatabase(db_.get(), &condition), 0u);
  EXPECT_THAT(log.Messages(),
              Contains(HasSubstr("Database Pruning: Failed to remove report " +
                        uuid.ToString())));
  EXPECT_TRUE(PathExists(db_->DatabasePath().Append("pending").Append(
      uuid.ToString() + ".dmp")));
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
