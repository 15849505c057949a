// Copyright 2026 The Wrenfold Authors

#include "util/thread/worker_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// Generous: only reached when the behaviour under test is broken.
constexpr auto kPatience = std::chrono::seconds(30);

// Counts passes. When |hold_first_pass| is set, the first pass blocks until
// ReleaseFirstPass(), so a test can act while a pass is in progress.
class CountingDelegate final : public WorkerThread::Delegate {
 public:
  explicit CountingDelegate(bool hold_first_pass = false)
      : hold_first_pass_(hold_first_pass) {}

  void DoWork(const WorkerThread* thread) override {
    std::unique_lock<std::mutex> lock(mutex_);
    last_thread_ = thread;
    ++passes_;
    changed_.notify_all();
    if (passes_ == 1 && hold_first_pass_)
      changed_.wait(lock, [this] { return first_pass_released_; });
  }

  // Waits until at least |count| passes have started.
  bool WaitForPasses(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(
        lock, kPatience, [this, count] { return passes_ >= count; });
  }

  void ReleaseFirstPass() {
    std::lock_guard<std::mutex> lock(mutex_);
    first_pass_released_ = true;
    changed_.notify_all();
  }

  int passes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return passes_;
  }

  const WorkerThread* last_thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool hold_first_pass_;
  bool first_pass_released_ = false;
  int passes_ = 0;
  const WorkerThread* last_thread_ = nullptr;
};

TEST(WorkerThread, StopDuringInitialDelayDoesNoWork) {
  CountingDelegate delegate;
  WorkerThread worker(WorkerThread::kIndefiniteWait, &delegate);
  EXPECT_FALSE(worker.is_running());
  worker.Start(600);
  EXPECT_TRUE(worker.is_running());
  // Stop cuts the delay short and joins the thread, so the count is final.
  worker.Stop();
  EXPECT_FALSE(worker.is_running());
  EXPECT_EQ(delegate.passes(), 0);
  worker.Stop();  // Stopping a stopped worker does nothing.
}

TEST(WorkerThread, IndefiniteIntervalWorksOnceAtStartThenPerDoWorkNow) {
  CountingDelegate delegate;
  WorkerThread worker(WorkerThread::kIndefiniteWait, &delegate);
  worker.Start(0);
  ASSERT_TRUE(delegate.WaitForPasses(1));
  EXPECT_EQ(delegate.last_thread(), &worker);

  worker.DoWorkNow();
  ASSERT_TRUE(delegate.WaitForPasses(2));
  worker.DoWorkNow();
  ASSERT_TRUE(delegate.WaitForPasses(3));
  worker.Stop();
  EXPECT_EQ(delegate.passes(), 3);
}

TEST(WorkerThread, TwoDoWorkNowDuringOnePassGiveTwoMorePasses) {
  CountingDelegate delegate(/*hold_first_pass=*/true);
  WorkerThread worker(WorkerThread::kIndefiniteWait, &delegate);
  worker.Start(0);
  ASSERT_TRUE(delegate.WaitForPasses(1));

  worker.DoWorkNow();
  worker.DoWorkNow();
  delegate.ReleaseFirstPass();
  ASSERT_TRUE(delegate.WaitForPasses(3));
  worker.Stop();
  EXPECT_EQ(delegate.passes(), 3);
}

TEST(WorkerThread, DoWorkNowCutsInitialDelayShort) {
  CountingDelegate delegate;
  WorkerThread worker(WorkerThread::kIndefiniteWait, &delegate);
  worker.Start(600);
  worker.DoWorkNow();
  ASSERT_TRUE(delegate.WaitForPasses(1));
  worker.Stop();
  EXPECT_EQ(delegate.passes(), 1);
}

TEST(WorkerThread, RepeatsAfterIntervalAndRestarts) {
  CountingDelegate delegate;
  WorkerThread worker(0.01, &delegate);
  worker.Start(0.01);
  ASSERT_TRUE(delegate.WaitForPasses(3));
  worker.Stop();
  const int passes = delegate.passes();

  // A second start gets a fresh thread that works again.
  worker.Start(0);
  ASSERT_TRUE(delegate.WaitForPasses(passes + 3));
  worker.Stop();
}

}  // namespace
}  // namespace wrenfold
