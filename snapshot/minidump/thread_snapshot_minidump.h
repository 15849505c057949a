// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_THREAD_SNAPSHOT_MINIDUMP_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_THREAD_SNAPSHOT_MINIDUMP_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "snapshot/cpu_architecture.h"
#include "snapshot/minidump/memory_snapshot_minidump.h"
#include "snapshot/minidump/minidump_context_converter.h"
#include "snapshot/minidump/minidump_file_view.h"
#include "snapshot/thread_snapshot.h"

namespace wrenfold {
namespace internal {

// One thread of a minidump's thread list.
class ThreadSnapshotMinidump final : public ThreadSnapshot {
 public:
  ThreadSnapshotMinidump();
  ThreadSnapshotMinidump(const ThreadSnapshotMinidump&) = delete;
  ThreadSnapshotMinidump& operator=(const ThreadSnapshotMinidump&) = delete;
  ~ThreadSnapshotMinidump() override;

  // Reads the MINIDUMP_THREAD at |offset|, its context record (converted for
  // |arch|) and its stack. Its name is looked up by thread ID in |names|;
  // a thread without an entry has an empty name.
  bool Initialize(MinidumpFileView* view,
                  uint64_t offset,
                  CPUArchitecture arch,
                  const std::map<uint32_t, std::string>& names);

  // ThreadSnapshot:
  const CPUContext* Context() const override;
  const MemorySnapshot* Stack() const override;
  uint64_t ThreadID() const override;
  std::string ThreadName() const override;
  int SuspendCount() const override;
  int Priority() const override;
  uint64_t ThreadSpecificDataAddress() const override;
  std::vector<const MemorySnapshot*> ExtraMemory() const override;

 private:
  MINIDUMP_THREAD minidump_thread_;
  std::string thread_name_;
  MinidumpContextConverter context_;
  MemorySnapshotMinidump stack_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_THREAD_SNAPSHOT_MINIDUMP_H_
