// Copyright 2026 The Wrenfold Authors

#include "util/thread/thread.h"

#include <errno.h>

#include "base/logging.h"

namespace wrenfold {

Thread::~Thread() {
  // Destroying a running thread's object would leave it running on freed
  // memory.
  CHECK(platform_thread_ == 0) << "thread not joined";
}

void Thread::Start() {
  CHECK(platform_thread_ == 0) << "thread already started";
  errno = pthread_create(&platform_thread_, nullptr, ThreadEntryThunk, this);
  PCHECK(errno == 0) << "pthread_create";
}

void Thread::Join() {
  CHECK(platform_thread_ != 0) << "thread not started";
  errno = pthread_join(platform_thread_, nullptr);
  PCHECK(errno == 0) << "pthread_join";
  platform_thread_ = 0;
}

// static
void* Thread::ThreadEntryThunk(void* argument) {
  Thread* self = static_cast<Thread*>(argument);
  self->ThreadMain();
  return nullptr;
}

}  // namespace wrenfold
