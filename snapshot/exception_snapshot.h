// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_EXCEPTION_SNAPSHOT_H_
#define WRENFOLD_SNAPSHOT_EXCEPTION_SNAPSHOT_H_

#include <stdint.h>

#include <vector>

namespace wrenfold {

class MemorySnapshot;
struct CPUContext;

// The exception (on Linux: the signal) that caused a snapshot to be taken.
class ExceptionSnapshot {
 public:
  virtual ~ExceptionSnapshot() {}

  // The registers of the thread at the time of the exception.
  virtual const CPUContext* Context() const = 0;

  // The thread that took the exception.
  virtual uint64_t ThreadID() const = 0;

  // The exception code (the signal number on Linux).
  virtual uint32_t Exception() const = 0;

  // Additional information about the exception (the signal code on Linux).
  virtual uint32_t ExceptionInfo() const = 0;

  // The address associated with the exception, such as a faulting address.
  virtual uint64_t ExceptionAddress() const = 0;

  // All the exception's codes, in order.
  virtual const std::vector<uint64_t>& Codes() const = 0;

  // Memory captured because of the exception, for example around registers.
  virtual std::vector<const MemorySnapshot*> ExtraMemory() const = 0;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_EXCEPTION_SNAPSHOT_H_
