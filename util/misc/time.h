// Copyright 2026 The Wrenfold Authors
//
// timespec/timeval arithmetic for normalised values (nanoseconds in
// [0, 999999999], microseconds in [0, 999999]).

#ifndef WRENFOLD_UTIL_MISC_TIME_H_
#define WRENFOLD_UTIL_MISC_TIME_H_

#include <sys/time.h>
#include <time.h>

namespace wrenfold {

// |result| = |ts1| + |ts2|.
void AddTimespec(const timespec& ts1, const timespec& ts2, timespec* result);

// |result| = |ts1| - |ts2|.
void SubtractTimespec(const timespec& ts1,
                      const timespec& ts2,
                      timespec* result);

// Truncates nanoseconds to microseconds.
void TimespecToTimeval(const timespec& ts, timeval* tv);

void TimevalToTimespec(const timeval& tv, timespec* ts);

// The wall-clock time at which the system booted: CLOCK_REALTIME minus
// CLOCK_BOOTTIME. Logs and returns false if a clock cannot be read.
bool GetBootTime(timespec* boot_time);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_MISC_TIME_H_
