// Copyright 2026 The Wrenfold Authors

#include "util/misc/time.h"

#include "base/logging.h"

namespace wrenfold {

namespace {

constexpr long kNanosecondsPerSecond = 1000000000;

}  // namespace

// With normalised inputs the nanosecond sum stays below two billion, so one carry suffices. For
// example, 999999999 + 999999999 = 1999999998 becomes 999999998 plus one more second.
void AddTimespec(const timespec& ts1, const timespec& ts2, timespec* result) {
  result->tv_sec = ts1.tv_sec + ts2.tv_sec;
  result->tv_nsec = ts1.tv_nsec + ts2.tv_nsec;
  if (result->tv_nsec >= kNanosecondsPerSecond) {
    ++result->tv_sec;
    result->tv_nsec -= kNanosecondsPerSecond;
  }
}

void SubtractTimespec(const timespec& ts1,
                      const timespec& ts2,
                      timespec* result) {
  // One borrow restores the range: {5, 0} - {2, 1} gives 3 s and -1 ns, then 2 s and 999999999 ns.
  result->tv_sec = ts1.tv_sec - ts2.tv_sec;
  result->tv_nsec = ts1.tv_nsec - ts2.tv_nsec;
  if (result->tv_nsec < 0) {
    --result->tv_sec;
    result->tv_nsec += kNanosecondsPerSecond;
  }
}

void TimespecToTimeval(const timespec& ts, timeval* tv) {
  tv->tv_sec = ts.tv_sec;
  tv->tv_usec = ts.tv_nsec / 1000;
}

void TimevalToTimespec(const timeval& tv, timespec* ts) {
  ts->tv_sec = tv.tv_sec;
  // Exact, since 999999 microseconds map to at most 999999000 ns.
  ts->tv_nsec = tv.tv_usec * 1000;
}

bool GetBootTime(timespec* boot_time) {
  // Read in this order so that the boot time comes out no later than the
  // true one.
  timespec uptime;
  // Either failure logs with errno and leaves boot_time untouched.
  if (clock_gettime(CLOCK_BOOTTIME, &uptime) != 0) {
    PLOG(ERROR) << "clock_gettime";
    return false;
  }
  timespec current_time;
  if (clock_gettime(CLOCK_REALTIME, &current_time) != 0) {
    PLOG(ERROR) << "clock_gettime";
    return false;
  }
  SubtractTimespec(current_time, uptime, boot_time);
  return true;
}

}  // namespace wrenfold
