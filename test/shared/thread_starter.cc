// Copyright 2026 The Wrenfold Authors
//
// A library that a test loads with dlopen() and that starts a thread the way
// any third-party library would, through pthread_create(). Tells whether
// that thread began with an alternate signal stack.

#include <pthread.h>
#include <signal.h>
#include <stddef.h>

namespace {

void* ReportSignalStack(void* result) {
  stack_t stack;
  size_t* const size = static_cast<size_t*>(result);
  *size = (sigaltstack(nullptr, &stack) == 0 && !(stack.ss_flags & SS_DISABLE))
              ? stack.ss_size
              : 0;
  return nullptr;
}

}  // namespace

// Starts a thread and stores the size of its enabled alternate signal stack
// (0 for none) in |*size|. Returns false when the thread cannot be started.
extern "C" __attribute__((visibility("default"))) bool
ThreadStarterSignalStackSize(size_t* size) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, ReportSignalStack, size) != 0) {
    return false;
  }
  return pthread_join(thread, nullptr) == 0;
}
