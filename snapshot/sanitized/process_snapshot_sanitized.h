// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_SANITIZED_PROCESS_SNAPSHOT_SANITIZED_H_
#define WRENFOLD_SNAPSHOT_SANITIZED_PROCESS_SNAPSHOT_SANITIZED_H_

#include <sys/time.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "snapshot/process_snapshot.h"
#include "snapshot/sanitized/exception_snapshot_sanitized.h"
#include "snapshot/sanitized/module_snapshot_sanitized.h"
#include "snapshot/sanitized/process_memory_sanitized.h"
#include "snapshot/sanitized/thread_snapshot_sanitized.h"
#include "protocol/address_types.h"
#include "util/misc/range_set.h"

namespace wrenfold {

// A view of another snapshot that keeps only what the client declared
// harmless: module annotations whose names are allowed, stacks reduced to
// small numbers and pointers into modules and stacks, and process memory
// (direct reads, the exception's captured windows) inside the allowed
// ranges. The process-level annotations, which the handler itself adds,
// and the report and client IDs set on the wrapped snapshot are passed
// through. The view holds pointers into the wrapped snapshot, which must
// outlive it.
class ProcessSnapshotSanitized final : public ProcessSnapshot {
 public:
  ProcessSnapshotSanitized();
  ProcessSnapshotSanitized(const ProcessSnapshotSanitized&) = delete;
  ProcessSnapshotSanitized& operator=(const ProcessSnapshotSanitized&) = delete;
  ~ProcessSnapshotSanitized() override;

  // Wraps |snapshot|. A null |allowed_annotations| leaves annotations
  // unfiltered; an empty list removes them all. A null
  // |allowed_memory_ranges| allows no memory. With a non-zero
  // |target_module_address| the view is made only when the crash involves
  // the module holding that address: its instruction pointer, or a word of
  // the crashing thread's stack at or above the stack pointer, lies in that
  // module. Otherwise returns false after one log line, and no report is
  // to be made.
  bool Initialize(
      const ProcessSnapshot* snapshot,
      std::unique_ptr<const std::vector<std::string>> allowed_annotations,
      std::unique_ptr<const std::vector<std::pair<VMAddress, VMAddress>>>
          allowed_memory_ranges,
      VMAddress target_module_address,
      bool sanitize_stacks);

  // ProcessSnapshot:
  wrenfold::ProcessID ProcessID() const override;
  wrenfold::ProcessID ParentProcessID() const override;
  void SnapshotTime(timeval* snapshot_time) const override;
  void ProcessStartTime(timeval* start_time) const override;
  void ProcessCPUTimes(timeval* user_time, timeval* system_time) const override;
  void ReportID(UUID* report_id) const override;
  void ClientID(UUID* client_id) const override;
  const std::map<std::string, std::string>& AnnotationsSimpleMap()
      const override;
  const SystemSnapshot* System() const override;
  std::vector<const ModuleSnapshot*> Modules() const override;
  std::vector<UnloadedModuleSnapshot> UnloadedModules() const override;
  std::vector<const ThreadSnapshot*> Threads() const override;
  const ExceptionSnapshot* Exception() const override;
  std::vector<const MemoryMapRegionSnapshot*> MemoryMap() const override;
  std::vector<HandleSnapshot> Handles() const override;
  std::vector<const MemorySnapshot*> ExtraMemory() const override;
  const ProcessMemory* Memory() const override;

 private:
  // Whether the crash involves the module that holds |target_address|.
  // Logs one line when it does not.
  bool CrashInvolvesModule(VMAddress target_address) const;

  std::vector<std::unique_ptr<internal::ModuleSnapshotSanitized>> modules_;
  std::vector<std::unique_ptr<internal::ThreadSnapshotSanitized>> threads_;
  std::unique_ptr<internal::ExceptionSnapshotSanitized> exception_;
  // What a stack word may point into: every module's image and every
  // thread's stack.
  RangeSet address_ranges_;
  const ProcessSnapshot* snapshot_;  // weak
  ProcessMemorySanitized process_memory_;
  std::unique_ptr<const std::vector<std::string>> allowed_annotations_;
  std::unique_ptr<const std::vector<std::pair<VMAddress, VMAddress>>>
      allowed_memory_ranges_;
  bool sanitize_stacks_;
  bool initialized_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_SANITIZED_PROCESS_SNAPSHOT_SANITIZED_H_
