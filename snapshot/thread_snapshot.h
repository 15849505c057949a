// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_THREAD_SNAPSHOT_H_
#define WRENFOLD_SNAPSHOT_THREAD_SNAPSHOT_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace wrenfold {

class MemorySnapshot;
struct CPUContext;

// One thread of a snapshot process.
class ThreadSnapshot {
 public:
  virtual ~ThreadSnapshot() {}

  // The thread's registers.
  virtual const CPUContext* Context() const = 0;

  // The captured stack, or null when none was captured.
  virtual const MemorySnapshot* Stack() const = 0;

  // The kernel's identifier of the thread.
  virtual uint64_t ThreadID() const = 0;

  // The thread's name.
  virtual std::string ThreadName() const = 0;

  // How often the thread was suspended (always 0 on Linux).
  virtual int SuspendCount() const = 0;

  // The thread's scheduling priority.
  virtual int Priority() const = 0;

  // The address of the thread's thread-specific data.
  virtual uint64_t ThreadSpecificDataAddress() const = 0;

  // Memory captured for this thread beyond its stack.
  virtual std::vector<const MemorySnapshot*> ExtraMemory() const = 0;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_THREAD_SNAPSHOT_H_
