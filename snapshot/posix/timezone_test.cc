// Copyright 2026 The Wrenfold Authors

#include "snapshot/posix/timezone.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <string>

#include "base/posix/eintr_wrapper.h"
#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// What TimeZone() found, as a child process reports it.
struct ZoneReport {
  int status;
  int standard_offset;
  int daylight_offset;
  char standard_name[32];
  char daylight_name[32];
};

// Runs TimeZone() at |seconds| in a child process whose TZ is |tz|, so that
// the zone of this process (and of tests running beside it) stays as it is.
bool ZoneInChild(const char* tz, time_t seconds, ZoneReport* report) {
  int fds[2];
  if (pipe(fds) != 0) {
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    setenv("TZ", tz, 1);
    timeval time = {};
    time.tv_sec = seconds;
    SystemSnapshot::DaylightSavingTimeStatus status;
    ZoneReport result = {};
    std::string standard_name;
    std::string daylight_name;
    internal::TimeZone(time, &status, &result.standard_offset,
                       &result.daylight_offset, &standard_name,
                       &daylight_name);
    result.status = status;
    strncpy(result.standard_name, standard_name.c_str(),
            sizeof(result.standard_name) - 1);
    strncpy(result.daylight_name, daylight_name.c_str(),
            sizeof(result.daylight_name) - 1);
    const bool written =
        write(fds[1], &result, sizeof(result)) == sizeof(result);
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  const ssize_t got = HANDLE_EINTR(read(fds[0], report, sizeof(*report)));
  close(fds[0]);
  int wait_status;
  HANDLE_EINTR(waitpid(pid, &wait_status, 0));
  return got == sizeof(*report) && WIFEXITED(wait_status) &&
         WEXITSTATUS(wait_status) == 0;
}

// Zones given as rules, so that no zone database is needed.
TEST(TimeZone, ZonesAndSeasons) {
  constexpr time_t kJanuary = 1705320000;  // 2024-01-15 12:00:00 UTC
  constexpr time_t kJuly = 1721044800;     // 2024-07-15 12:00:00 UTC
  // Late in the month: probes clamp the day to the 28th.
  constexpr time_t kOctober31 = 1730376000;  // 2024-10-31 12:00:00 UTC
  struct Case {
    const char* tz;
    time_t time;
    SystemSnapshot::DaylightSavingTimeStatus status;
    int standard_offset;
    int daylight_offset;
    const char* standard_name;
    const char* daylight_name;
  };
  const Case kCases[] = {
      {"UTC", kJuly, SystemSnapshot::kDoesNotObserveDaylightSavingTime, 0, 0,
       "UTC", "UTC"},
      {"<+0330>-3:30", kJanuary,
       SystemSnapshot::kDoesNotObserveDaylightSavingTime, 12600, 12600,
       "+0330", "+0330"},
      {"JST-9", kJuly, SystemSnapshot::kDoesNotObserveDaylightSavingTime,
       32400, 32400, "JST", "JST"},
      {"EST5EDT", kJanuary, SystemSnapshot::kObservingStandardTime, -18000,
       -14400, "EST", "EDT"},
      {"EST5EDT", kJuly, SystemSnapshot::kObservingDaylightSavingTime, -18000,
       -14400, "EST", "EDT"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kOctober31,
       SystemSnapshot::kObservingStandardTime, 3600, 7200, "CET", "CEST"},
      // Southern hemisphere: summer time in January.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", kJanuary,
       SystemSnapshot::kObservingDaylightSavingTime, 36000, 39600, "AEST",
       "AEDT"},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", kJuly,
       SystemSnapshot::kObservingStandardTime, 36000, 39600, "AEST", "AEDT"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.tz) + " at " + std::to_string(c.time));
    ZoneReport report;
    ASSERT_TRUE(ZoneInChild(c.tz, c.time, &report));
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.standard_offset, c.standard_offset);
    EXPECT_EQ(report.daylight_offset, c.daylight_offset);
    EXPECT_STREQ(report.standard_name, c.standard_name);
    EXPECT_STREQ(report.daylight_name, c.daylight_name);
  }
}

// The snapshot time is the handler's own clock reading; one the library
// cannot convert is a broken invariant.
TEST(TimeZoneDeathTest, UnconvertibleTimeIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  timeval time = {};
  time.tv_sec = std::numeric_limits<time_t>::max();
  SystemSnapshot::DaylightSavingTimeStatus status;
  int standard_offset;
  int daylight_offset;
  std::string standard_name;
  std::string daylight_name;
  EXPECT_DEATH(internal::TimeZone(time, &status, &standard_offset,
                                  &daylight_offset, &standard_name,
                                  &daylight_name),
               "Check failed: localtime_r");
}

}  // namespace
}  // namespace wrenfold
