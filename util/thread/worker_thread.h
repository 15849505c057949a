// Copyright 2026 The Wrenfold Authors
//
// A thread that does a piece of work periodically and can be woken early.

#ifndef WRENFOLD_UTIL_THREAD_WORKER_THREAD_H_
#define WRENFOLD_UTIL_THREAD_WORKER_THREAD_H_

#include <atomic>
#include <memory>

#include "util/synchronization/semaphore.h"

namespace wrenfold {

namespace internal {
class WorkerThreadImpl;
}  // namespace internal

// Runs |delegate|'s DoWork() on its own thread: once after an initial delay,
// then again |work_interval| seconds after each pass ends, and early after
// each DoWorkNow(). Start(), Stop() and DoWorkNow() are called from the one
// thread that owns the worker.
class WorkerThread {
 public:
  class Delegate {
   public:
    // One pass of work, on the worker thread. |thread| is the worker.
    virtual void DoWork(const WorkerThread* thread) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // A work interval that never elapses: the worker runs only when woken.
  static constexpr double kIndefiniteWait = Semaphore::kIndefiniteWait;

  // The worker starts out stopped. |delegate| is not owned and must outlive
  // every running period.
  WorkerThread(double work_interval, Delegate* delegate);

  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // The worker must be stopped first.
  ~WorkerThread();

  // Starts the thread. The first pass begins after |initial_work_delay|
  // seconds (at once when it is not positive), or earlier on DoWorkNow().
  void Start(double initial_work_delay);

  // Stops the thread and waits for it to end, so a pass in progress is
  // finished first. Does nothing when the worker is not running.
  void Stop();

  // Makes a pass start as soon as possible: at once when the worker is
  // waiting, right after the current pass otherwise. Valid only between
  // Start() and Stop().
  void DoWorkNow();

  bool is_running() const { return running_; }

 private:
  friend class internal::WorkerThreadImpl;

  double work_interval_;  // seconds between passes, or kIndefiniteWait
  Delegate* delegate_;    // weak
  std::unique_ptr<internal::WorkerThreadImpl> impl_;  // null when stopped
  // Read by the worker thread, hence atomic like do_work_now_.
  std::atomic<bool> running_;
  std::atomic<bool> do_work_now_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_THREAD_WORKER_THREAD_H_
