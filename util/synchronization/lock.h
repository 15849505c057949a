// Copyright 2026 The Wrenfold Authors
//
// A plain (non-recursive) mutex and its scoped holder.

#ifndef WRENFOLD_UTIL_SYNCHRONIZATION_LOCK_H_
#define WRENFOLD_UTIL_SYNCHRONIZATION_LOCK_H_

#include <pthread.h>

namespace wrenfold::base {
namespace internal {

// Owns one POSIX mutex with default attributes. Misuse reported by the
// system (e.g. releasing an unheld mutex where detected) is fatal.
class LockImpl {
 public:
  LockImpl();
  LockImpl(const LockImpl&) = delete;
  LockImpl& operator=(const LockImpl&) = delete;
  ~LockImpl();

  void Lock();
  void Unlock();
  bool Try();

 private:
  pthread_mutex_t native_handle_;
};

}  // namespace internal

class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire() { lock_.Lock(); }
  void Release() { lock_.Unlock(); }

  // Acquires the lock if it is free and returns true; otherwise returns
  // false at once.
  bool Try() { return lock_.Try(); }

 private:
  internal::LockImpl lock_;
};

// Holds |lock| for the lifetime of this object.
class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;
  ~AutoLock() { lock_.Release(); }

 private:
  Lock& lock_;
};

}  // namespace wrenfold::base

#endif  // WRENFOLD_UTIL_SYNCHRONIZATION_LOCK_H_
