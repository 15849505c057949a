// Copyright 2026 The Wrenfold Authors
//
// A counting semaphore with a timed wait, the wake-up channel of WorkerThread.

#ifndef WRENFOLD_UTIL_SYNCHRONIZATION_SEMAPHORE_H_
#define WRENFOLD_UTIL_SYNCHRONIZATION_SEMAPHORE_H_

#include <semaphore.h>

#include <limits>

namespace wrenfold {

// One POSIX unnamed, process-private semaphore. System failures other than a
// time-out are broken invariants and fatal.
class Semaphore {
 public:
  // A timeout for TimedWait() that never expires.
  static constexpr double kIndefiniteWait =
      std::numeric_limits<double>::infinity();

  // Creates the semaphore holding |value|.
  explicit Semaphore(int value);

  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  ~Semaphore();

  // Blocks until the count is positive, then decrements it.
  void Wait();

  // Like Wait(), but gives up after |seconds| (measured on the real-time
  // clock). Returns true when the count was decremented, false on time-out
  // or when the current time cannot be read (logged). kIndefiniteWait waits
  // without a limit.
  bool TimedWait(double seconds);

  // Increments the count, waking one waiter.
  void Signal();

 private:
  sem_t semaphore_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_SYNCHRONIZATION_SEMAPHORE_H_
