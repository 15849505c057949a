// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_POSIX_TIMEZONE_H_
#define WRENFOLD_SNAPSHOT_POSIX_TIMEZONE_H_

#include <sys/time.h>

#include <string>

#include "snapshot/system_snapshot.h"

namespace wrenfold {
namespace internal {

// Describes the local time zone (as the system library sees it, from TZ or
// the system's zone file) at |snapshot_time|.
//
// The library tells whether a zone has daylight saving time at all, but not
// the other half-year's offset; that is found by probing dates up to a year
// before and after the snapshot for one whose daylight flag differs. A zone
// without daylight time, or one where no such date is found, reports
// kDoesNotObserveDaylightSavingTime with both offsets equal to the current
// one. Offsets are in seconds east of UTC.
void TimeZone(const timeval& snapshot_time,
              SystemSnapshot::DaylightSavingTimeStatus* dst_status,
              int* standard_offset_seconds,
              int* daylight_offset_seconds,
              std::string* standard_name,
              std::string* daylight_name);

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_POSIX_TIMEZONE_H_
