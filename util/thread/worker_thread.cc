// Copyright 2026 The Wrenfold Authors

#include "util/thread/worker_thread.h"

#include "base/logging.h"
#include "util/thread/thread.h"

namespace wrenfold {
namespace internal {

// The running thread of one WorkerThread start. Its semaphore is the only
// wake-up channel: Stop() and DoWorkNow() signal it, and every wait of the
// worker (the initial delay, the interval) is a timed wait on it. Because it
// counts, wake-ups that arrive during a pass are not lost.
class WorkerThreadImpl final : public Thread {
 public:
  WorkerThreadImpl(WorkerThread* self, double initial_work_delay)
      : semaphore_(0), initial_work_delay_(initial_work_delay), self_(self) {}

  void ThreadMain() override {
    if (initial_work_delay_ > 0)
      semaphore_.TimedWait(initial_work_delay_);

    while (self_->running_ || self_->do_work_now_) {
      self_->delegate_->DoWork(self_);
      self_->do_work_now_ = false;
      semaphore_.TimedWait(self_->work_interval_);
    }
  }

  void SignalSemaphore() { semaphore_.Signal(); }

 private:
  Semaphore semaphore_;
  double initial_work_delay_;  // seconds
  WorkerThread* self_;         // weak, owns this object
};

}  // namespace internal

WorkerThread::WorkerThread(double work_interval, Delegate* delegate)
    : work_interval_(work_interval),
      delegate_(delegate),
      impl_(),
      running_(false),
      do_work_now_(false) {}

WorkerThread::~WorkerThread() {
  // A running worker would call into a delegate that may be half destroyed.
  CHECK(!running_) << "WorkerThread destroyed while running";
}

void WorkerThread::Start(double initial_work_delay) {
  CHECK(!running_) << "WorkerThread already running";
  running_ = true;
  impl_ = std::make_unique<internal::WorkerThreadImpl>(this, initial_work_delay);
  impl_->Start();
}

void WorkerThread::Stop() {
  if (!running_)
    return;
  running_ = false;
  impl_->SignalSemaphore();
  impl_->Join();
  impl_.reset();
}

void WorkerThread::DoWorkNow() {
  CHECK(running_) << "DoWorkNow on a stopped WorkerThread";
  do_work_now_ = true;
  impl_->SignalSemaphore();
}

}  // namespace wrenfold
