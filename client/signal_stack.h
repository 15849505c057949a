// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_CLIENT_SIGNAL_STACK_H_
#define WRENFOLD_CLIENT_SIGNAL_STACK_H_

namespace wrenfold {

// Holds the lock under which threads take and give back their alternate
// signal stacks, for as long as it lives. For tests that need the lock held
// by another thread at a chosen moment, such as a fork.
class ScopedSignalStackPoolLockForTesting {
 public:
  ScopedSignalStackPoolLockForTesting();
  ~ScopedSignalStackPoolLockForTesting();

  ScopedSignalStackPoolLockForTesting(
      const ScopedSignalStackPoolLockForTesting&) = delete;
  ScopedSignalStackPoolLockForTesting& operator=(
      const ScopedSignalStackPoolLockForTesting&) = delete;
};

}  // namespace wrenfold

#endif  // WRENFOLD_CLIENT_SIGNAL_STACK_H_
