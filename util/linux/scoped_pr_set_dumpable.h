// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_LINUX_SCOPED_PR_SET_DUMPABLE_H_
#define WRENFOLD_UTIL_LINUX_SCOPED_PR_SET_DUMPABLE_H_

namespace wrenfold {

// Makes the calling process dumpable (so that a tracer of the same user may
// attach to it) for the lifetime of the object, and restores the flag when
// it was clear before.
class ScopedPrSetDumpable {
 public:
  explicit ScopedPrSetDumpable(bool may_log);
  ScopedPrSetDumpable(const ScopedPrSetDumpable&) = delete;
  ScopedPrSetDumpable& operator=(const ScopedPrSetDumpable&) = delete;
  ~ScopedPrSetDumpable();

 private:
  bool was_dumpable_;
  bool may_log_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_LINUX_SCOPED_PR_SET_DUMPABLE_H_
