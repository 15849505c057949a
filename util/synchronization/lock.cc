// Copyright 2026 The Wrenfold Authors

#include "util/synchronization/lock.h"

#include <errno.h>

#include "base/logging.h"

namespace wrenfold::base {
namespace internal {

LockImpl::LockImpl() {
  // pthread functions return their error code instead of setting errno. Storing it in errno lets
  // PCHECK log the matching message.
  errno = pthread_mutex_init(&native_handle_, nullptr);
  PCHECK(errno == 0) << "pthread_mutex_init";
}

LockImpl::~LockImpl() {
  errno = pthread_mutex_destroy(&native_handle_);
  PCHECK(errno == 0) << "pthread_mutex_destroy";
}

void LockImpl::Lock() {
  errno = pthread_mutex_lock(&native_handle_);
  PCHECK(errno == 0) << "pthread_mutex_lock";
}

void LockImpl::Unlock() {
  errno = pthread_mutex_unlock(&native_handle_);
  PCHECK(errno == 0) << "pthread_mutex_unlock";
}

bool LockImpl::Try() {
  const int rv = pthread_mutex_trylock(&native_handle_);
  // EBUSY means the mutex is held, including by the calling thread, since a default mutex is not
  // recursive.
  if (rv == EBUSY)
    return false;
  // Any code other than EBUSY is fatal.
  errno = rv;
  PCHECK(errno == 0) << "pthread_mutex_trylock";
  return true;
}

}  // namespace internal
}  // namespace wrenfold::base
