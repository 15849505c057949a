// Copyright 2026 The Wrenfold Authors

#include "handler/prune_crash_reports_thread.h"

#include <string>
#include <vector>

#include "database/crash_report_database.h"
#include "database/test_support/database_test_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/test_support/scoped_temp_dir.h"

namespace wrenfold {
namespace test {
namespace {

using testing::UnorderedElementsAre;

constexpr time_t kDay = 86400;
constexpr uint64_t kMiB = 1024 * 1024;

TEST(PruneCrashReportThread, EachRunUsesAFreshDefaultCondition) {
  ScopedTempDir dir;
  std::unique_ptr<CrashReportDatabase> database =
      CrashReportDatabase::Initialize(dir.path().Append("db"));
  ASSERT_TRUE(database);

  const time_t now = time(nullptr);
  AddReportOfSize(database.get(), 50 * kMiB, now - 3 * kDay);
  const UUID middle = AddReportOfSize(database.get(), 50 * kMiB, now - 2 * kDay);
  const UUID newest = AddReportOfSize(database.get(), 50 * kMiB, now - kDay);
  // A leftover for the cleaning that comes first: a file in "new" from four
  // days ago.
  const base::FilePath stale =
      database->DatabasePath().Append("new").Append("stale.dmp");
  WriteFileBytes(stale, "x");
  SetModificationTime(stale, now - 4 * kDay);

  int conditions_made = 0;
  PruneCrashReportThread thread(database.get(), [&conditions_made]() {
    ++conditions_made;
    return PruneCondition::GetDefault();
  });

  // 150 MiB: the oldest report goes, 100 MiB stay.
  thread.DoWork(nullptr);
  EXPECT_FALSE(PathExists(stale));
  EXPECT_THAT(PendingReportUUIDs(database.get()),
              UnorderedElementsAre(middle, newest));

  // A second run counts afresh: 100 MiB are under the limit, nothing goes. A
  // condition kept from the first run would have counted 250 MiB by now.
  thread.DoWork(nullptr);
  EXPECT_THAT(PendingReportUUIDs(database.get()),
              UnorderedElementsAre(middle, newest));
  EXPECT_EQ(conditions_made, 2);
}

TEST(PruneCrashReportThread, StopBeforeTheFirstRunDoesNoWork) {
  ScopedTempDir dir;
  std::unique_ptr<CrashReportDatabase> database =
      CrashReportDatabase::Initialize(dir.path().Append("db"));
  ASSERT_TRUE(database);

  int conditions_made = 0;
  PruneCrashReportThread thread(database.get(), [&conditions_made]() {
    ++conditions_made;
    return PruneCondition::GetDefault();
  });
  thread.Start();
  thread.Stop();
  EXPECT_EQ(conditions_made, 0);
}

}  // namespace
}  // namespace test
}  // namespace wrenfold
