// Copyright 2026 The Wrenfold Authors

#include "util/synchronization/semaphore.h"

#include <chrono>

#include "gtest/gtest.h"
#include "util/synchronization/lock.h"
#include "util/thread/thread.h"

namespace wrenfold {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(Semaphore, TimedWaitTimesOutAfterTheGivenTime) {
  // Fractions close to a whole second make a deadline whose nanoseconds
  // overflow into the seconds; a wrongly normalised deadline is rejected by
  // the system.
  for (double seconds : {0.25, 0.999}) {
    SCOPED_TRACE(seconds);
    Semaphore semaphore(0);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(semaphore.TimedWait(seconds));
    // Waiting is the behaviour here: a lower bound with slack for clock
    // granularity, and a generous upper bound.
    EXPECT_GE(SecondsSince(start), seconds - 0.05);
    EXPECT_LT(SecondsSince(start), seconds + 30);
  }
}

TEST(Semaphore, CountsSignals) {
  Semaphore semaphore(2);
  EXPECT_TRUE(semaphore.TimedWait(0));
  EXPECT_TRUE(semaphore.TimedWait(0));
  EXPECT_FALSE(semaphore.TimedWait(0));

  semaphore.Signal();
  semaphore.Signal();
  semaphore.Wait();
  EXPECT_TRUE(semaphore.TimedWait(0.25));
  EXPECT_FALSE(semaphore.TimedWait(0));
  // Negative times do not wait at all.
  EXPECT_FALSE(semaphore.TimedWait(-1));
}

// Waits on one semaphore without a limit, then signals another.
class Ponger final : public Thread {
 public:
  Ponger(Semaphore* ping, Semaphore* pong) : ping_(ping), pong_(pong) {}

 private:
  void ThreadMain() override {
    received_ = ping_->TimedWait(Semaphore::kIndefiniteWait);
    pong_->Signal();
  }

 public:
  bool received_ = false;

 private:
  Semaphore* ping_;
  Semaphore* pong_;
};

TEST(Semaphore, IndefiniteWaitEndsOnSignalFromAnotherThread) {
  Semaphore ping(0);
  Semaphore pong(0);
  Ponger ponger(&ping, &pong);
  ponger.Start();
  ping.Signal();
  pong.Wait();
  ponger.Join();
  EXPECT_TRUE(ponger.received_);
}

// Tries a lock from its own thread.
class LockTrier final : public Thread {
 public:
  explicit LockTrier(base::Lock* lock) : lock_(lock) {}

  bool TryFromOtherThread() {
    Start();
    Join();
    return acquired_;
  }

 private:
  void ThreadMain() override {
    acquired_ = lock_->Try();
    if (acquired_)
      lock_->Release();
  }

  base::Lock* lock_;
  bool acquired_ = false;
};

TEST(Lock, ExcludesOtherThreadsWhileHeld) {
  base::Lock lock;
  LockTrier trier(&lock);
  EXPECT_TRUE(trier.TryFromOtherThread());

  lock.Acquire();
  EXPECT_FALSE(trier.TryFromOtherThread());
  lock.Release();
  EXPECT_TRUE(trier.TryFromOtherThread());

  {
    base::AutoLock auto_lock(lock);
    EXPECT_FALSE(trier.TryFromOtherThread());
  }
  EXPECT_TRUE(trier.TryFromOtherThread());

  // Not recursive: the owner's own Try fails too.
  ASSERT_TRUE(lock.Try());
  EXPECT_FALSE(lock.Try());
  lock.Release();
}

}  // namespace
}  // namespace wrenfold
