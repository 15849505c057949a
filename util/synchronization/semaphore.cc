// Copyright 2026 The Wrenfold Authors

#include "util/synchronization/semaphore.h"

#include <errno.h>
#include <time.h>

#include <cmath>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "util/misc/time.h"

namespace wrenfold {

namespace {

constexpr long kNanosecondsPerSecond = 1000000000;

// Waits longer than this (about 31 years) are treated as indefinite: they
// would not fit a deadline without overflowing time_t arithmetic.
constexpr double kLongestTimedWait = 1e9;

// |now| plus |seconds| (finite, at most kLongestTimedWait; negative and NaN
// count as 0).
timespec DeadlineAfter(const timespec& now, double seconds) {
  if (!(seconds > 0))
    seconds = 0;
  const double whole = std::floor(seconds);
  timespec wait;
  wait.tv_sec = static_cast<time_t>(whole);
  // Truncated, so below one second.
  wait.tv_nsec = static_cast<long>((seconds - whole) * kNanosecondsPerSecond);
  timespec deadline;
  AddTimespec(now, wait, &deadline);
  return deadline;
}

}  // namespace

Semaphore::Semaphore(int value) {
  PCHECK(sem_init(&semaphore_, 0, value) == 0) << "sem_init";
}

Semaphore::~Semaphore() {
  PCHECK(sem_destroy(&semaphore_) == 0) << "sem_destroy";
}

void Semaphore::Wait() {
  PCHECK(HANDLE_EINTR(sem_wait(&semaphore_)) == 0) << "sem_wait";
}

bool Semaphore::TimedWait(double seconds) {
  if (seconds > kLongestTimedWait) {  // includes kIndefiniteWait
    Wait();
    return true;
  }

  timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    PLOG(ERROR) << "clock_gettime";
    return false;
  }
  const timespec deadline = DeadlineAfter(now, seconds);

  int rv = HANDLE_EINTR(sem_timedwait(&semaphore_, &deadline));
  PCHECK(rv == 0 || errno == ETIMEDOUT) << "sem_timedwait";
  return rv == 0;
}

void Semaphore::Signal() {
  PCHECK(sem_post(&semaphore_) == 0) << "sem_post";
}

}  // namespace wrenfold
