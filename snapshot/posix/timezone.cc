// Copyright 2026 The Wrenfold Authors

#include "snapshot/posix/timezone.h"

#include <errno.h>
#include <time.h>

#include <algorithm>

#include "base/logging.h"

namespace wrenfold {
namespace internal {

namespace {

// Probes reach this many months before and after the snapshot's month.
constexpr int kMaxMonthOffset = 12;

// Probe days are clamped to this so that adding months never lands on a day
// the target month lacks (mktime would carry it into the next month).
constexpr int kLastSafeDay = 28;

}  // namespace

void TimeZone(const timeval& snapshot_time,
              SystemSnapshot::DaylightSavingTimeStatus* dst_status,
              int* standard_offset_seconds,
              int* daylight_offset_seconds,
              std::string* standard_name,
              std::string* daylight_name) {
  tzset();

  tm local;
  // Our own snapshot time: always representable.
  PCHECK(localtime_r(&snapshot_time.tv_sec, &local)) << "localtime_r";

  *standard_name = tzname[0];

  if (daylight) {
    // Offsets 0, +1, -1, +2, -2, ... +12, -12.
    for (int step = 0; step <= 2 * kMaxMonthOffset; ++step) {
      const int month_offset = (step % 2 == 1) ? (step + 1) / 2 : -(step / 2);

      tm probe = {};
      probe.tm_year = local.tm_year;
      probe.tm_mon = local.tm_mon + month_offset;
      probe.tm_mday = std::min(local.tm_mday, kLastSafeDay);
      probe.tm_hour = 12;
      probe.tm_min = 0;
      probe.tm_sec = 0;
      probe.tm_isdst = -1;  // let the library decide

      errno = 0;
      if (mktime(&probe) == -1 && errno != 0) {
        PLOG(WARNING) << "mktime";
        continue;
      }

      if (probe.tm_isdst < 0 || local.tm_isdst < 0) {
        LOG(WARNING) << "dst status not available";
        continue;
      }

      if (probe.tm_isdst != local.tm_isdst) {
        *daylight_name = tzname[1];
        if (local.tm_isdst > 0) {
          *dst_status = SystemSnapshot::kObservingDaylightSavingTime;
          *standard_offset_seconds = static_cast<int>(probe.tm_gmtoff);
          *daylight_offset_seconds = static_cast<int>(local.tm_gmtoff);
        } else {
          *dst_status = SystemSnapshot::kObservingStandardTime;
          *standard_offset_seconds = static_cast<int>(local.tm_gmtoff);
          *daylight_offset_seconds = static_cast<int>(probe.tm_gmtoff);
        }
        return;
      }
    }
  }

  *daylight_name = tzname[0];
  *dst_status = SystemSnapshot::kDoesNotObserveDaylightSavingTime;
  *standard_offset_seconds = static_cast<int>(local.tm_gmtoff);
  *daylight_offset_seconds = static_cast<int>(local.tm_gmtoff);
}

}  // namespace internal
}  // namespace wrenfold
