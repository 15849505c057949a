// Copyright 2026 The Wrenfold Authors

#include "util/synchronization/semaphore.h"

#include <errno.h>
#include <time.h>

#include <cmath>

#include "base/logging.h"

#if __has_include("base/posix/eintr_wrapper.h")
#include "base/posix/eintr_wrapper.h"
#else
#define HANDLE_EINTR(x)                                         \
  ({                                                            \
    decltype(x) eintr_wrapper_result;                           \
    do {                                                        \
      eintr_wrapper_result = (x);                               \
    } while (eintr_wrapper_result == -1 && errno == EINTR);     \
    eintr_wrapper_result;                                       \
  })
#endif

namespace wrenfold {

namespace {

constexpr long kNanosecondsPerSecond = 1000000000;

// Waits longer than this (about 31 years) are treated as indefinite: they
// would not fit a deadline without overflowing time_t arithmetic.
constexpr double kLongestTimedWait = 1e9;

// |now| plus |seconds| (finite, at most kLongestTimedWait; negative and NaN
// count as 0), normalised so that tv_nsec is in [0, 1e9).
timespec DeadlineAfter(const timespec& now, double seconds) {
  if (!(seconds > 0))
    seconds = 0;
  const double whole = std::floor(seconds);
  timespec deadline;
  deadline.tv_sec = now.tv_sec + static_cast<time_t>(whole);
  deadline.tv_nsec =
      now.tv_nsec + static_cast<long>((seconds - whole) * kNanosecondsPerSecond);
  if (deadline.tv_nsec >= kNanosecondsPerSecond) {
    deadline.tv_sec += deadline.tv_nsec / kNanosecondsPerSecond;
    deadline.tv_nsec %= kNanosecondsPerSecond;
  }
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
