// Copyright 2026 The Wrenfold Authors
//
// A joinable thread whose body is a virtual function.

#ifndef WRENFOLD_UTIL_THREAD_THREAD_H_
#define WRENFOLD_UTIL_THREAD_THREAD_H_

#include <pthread.h>

namespace wrenfold {

// Subclasses implement ThreadMain(). Start() and Join() must be paired: the
// object may be destroyed only when no thread is running.
class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  virtual ~Thread();

  // Starts a thread that runs ThreadMain() and then ends. The thread is
  // created through the process-wide pthread_create, so the program's
  // interposed version (which gives each thread an alternate signal stack)
  // is used. Failure is fatal.
  void Start();

  // Waits for the thread to end. Failure is fatal.
  void Join();

 private:
  // The body of the thread.
  virtual void ThreadMain() = 0;

  static void* ThreadEntryThunk(void* argument);

  pthread_t platform_thread_ = 0;  // 0 when no thread is running
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_THREAD_THREAD_H_
