// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_STDLIB_THREAD_SAFE_VECTOR_H_
#define WRENFOLD_UTIL_STDLIB_THREAD_SAFE_VECTOR_H_

#include <mutex>
#include <utility>
#include <vector>

namespace wrenfold {

// A vector that one thread appends to while another takes everything out.
// The lock is held only while appending or draining.
template <typename T>
class ThreadSafeVector {
 public:
  ThreadSafeVector() = default;
  ThreadSafeVector(const ThreadSafeVector&) = delete;
  ThreadSafeVector& operator=(const ThreadSafeVector&) = delete;

  void PushBack(const T& element) {
    std::lock_guard<std::mutex> lock(mutex_);
    vector_.push_back(element);
  }

  // The whole content, in the order appended; the vector is left empty.
  std::vector<T> Drain() {
    std::vector<T> drained;
    std::lock_guard<std::mutex> lock(mutex_);
    drained.swap(vector_);
    return drained;
  }

 private:
  std::vector<T> vector_;
  std::mutex mutex_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_STDLIB_THREAD_SAFE_VECTOR_H_
