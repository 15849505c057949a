// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_THREAD_STOPPABLE_H_
#define WRENFOLD_UTIL_THREAD_STOPPABLE_H_

namespace wrenfold {

// A worker that runs beside the main thread between Start() and Stop(). The
// handler keeps its upload and prune threads behind this interface so that it
// can tear them down without knowing what they do.
class Stoppable {
 public:
  virtual ~Stoppable() = default;

  // Begins the work.
  virtual void Start() = 0;

  // Ends the work. Returns only once the worker has finished, so that nothing
  // it uses may go away while it still runs.
  virtual void Stop() = 0;

 protected:
  Stoppable() = default;
};

// Owns at most one Stoppable. Whatever it holds is stopped before it is
// deleted, so a worker can never outlive (or be deleted under) its owner.
class ScopedStoppable {
 public:
  ScopedStoppable() = default;
  explicit ScopedStoppable(Stoppable* stoppable) : stoppable_(stoppable) {}

  ScopedStoppable(const ScopedStoppable&) = delete;
  ScopedStoppable& operator=(const ScopedStoppable&) = delete;

  ~ScopedStoppable() { reset(); }

  // Stops and deletes the current Stoppable, if any, then takes |stoppable|.
  // Taking the one already held changes nothing.
  void reset(Stoppable* stoppable = nullptr) {
    Stoppable* old = stoppable_;
    if (old == stoppable)
      return;
    stoppable_ = stoppable;
    if (old) {
      old->Stop();
      delete old;
    }
  }

  // Gives up ownership without stopping; the caller now owns the result.
  [[nodiscard]] Stoppable* release() {
    Stoppable* stoppable = stoppable_;
    stoppable_ = nullptr;
    return stoppable;
  }

  Stoppable* get() const { return stoppable_; }
  Stoppable* operator->() const { return stoppable_; }
  explicit operator bool() const { return stoppable_ != nullptr; }

 private:
  Stoppable* stoppable_ = nullptr;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_THREAD_STOPPABLE_H_
