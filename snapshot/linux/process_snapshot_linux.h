// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_LINUX_PROCESS_SNAPSHOT_LINUX_H_
#define WRENFOLD_SNAPSHOT_LINUX_PROCESS_SNAPSHOT_LINUX_H_

#include <sys/time.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "snapshot/elf/module_snapshot_elf.h"
#include "snapshot/linux/exception_snapshot_linux.h"
#include "snapshot/linux/process_reader_linux.h"
#include "snapshot/linux/system_snapshot_linux.h"
#include "snapshot/linux/thread_snapshot_linux.h"
#include "snapshot/process_snapshot.h"
#include "snapshot/wrenfold_info_client_options.h"
#include "util/linux/ptrace_connection.h"
#include "protocol/address_types.h"
#include "util/misc/uuid.h"
#include "util/process/process_memory_range.h"

namespace wrenfold {

// A snapshot of a live traced process: its system, modules, threads and,
// when asked for, the exception that made it request a dump. Most of it is
// read while it is built; stacks and other memory are read from the process
// when the dump is written, so the connection must stay alive and attached
// as long as this object is used.
class ProcessSnapshotLinux final : public ProcessSnapshot {
 public:
  ProcessSnapshotLinux();
  ProcessSnapshotLinux(const ProcessSnapshotLinux&) = delete;
  ProcessSnapshotLinux& operator=(const ProcessSnapshotLinux&) = delete;
  ~ProcessSnapshotLinux() override;

  // Builds the snapshot of the process behind |connection|, which is not
  // owned. Fails only when the time, the process reader or the memory range
  // cannot be had; modules, threads and options that cannot be read are
  // left out.
  bool Initialize(PtraceConnection* connection);

  // Reads the exception information record at |exception_info_address| in
  // the process and the signal it points at. A non-negative
  // |exception_thread_id| overrides the record's thread. The crashing
  // thread's snapshot is replaced by one whose stack region is taken from
  // the exception context's stack pointer: a handler on an alternate signal
  // stack would otherwise have the wrong stack captured. The replaced
  // snapshot's memory around registers is dropped, and the budget it took
  // goes to the exception's registers, which show the crash.
  bool InitializeException(LinuxVMAddress exception_info_address,
                           pid_t exception_thread_id);

  void SetReportID(const UUID& report_id) { report_id_ = report_id; }
  void SetClientID(const UUID& client_id) { client_id_ = client_id; }

  // Sets a process annotation; a later value for a key replaces the earlier.
  void AddAnnotation(const std::string& key, const std::string& value) {
    annotations_simple_map_[key] = value;
  }

  // The client options combined over all modules.
  void GetWrenfoldOptions(WrenfoldInfoClientOptions* options);

  // The first thread whose stack region holds |stack_address|, or -1.
  pid_t FindThreadWithStackAddress(VMAddress stack_address) const;

  // Combines the options of the modules that have an info structure, in
  // module order: for each option the first module that sets it decides (the
  // memory cap comes with the gather option). limit_stack_capture_to_sp
  // stays unset.
  static WrenfoldInfoClientOptions CombineWrenfoldOptions(
      const std::vector<WrenfoldInfoClientOptions>& module_options);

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
  void InitializeThreads();
  void InitializeModules();

  // The budget for memory around registers, when the client asked for it.
  uint32_t* MemoryCaptureBudget();

  // Gives the budget spent on the thread |tid| back, for the exception to
  // use: that thread's snapshot (and what it captured) is about to be
  // replaced. Returns the budget as it was before.
  uint32_t RefundMemoryCaptureBudget(pid_t tid);

  // Declared so that everything holding a pointer into another member is
  // destroyed first: the snapshots point at the process reader (and its ELF
  // readers), the memory range and the system's snapshot time. Nothing is
  // read from the process while they are destroyed.
  std::map<std::string, std::string> annotations_simple_map_;
  timeval snapshot_time_;
  UUID report_id_;
  UUID client_id_;
  PtraceConnection* connection_;  // weak
  ProcessReaderLinux process_reader_;
  ProcessMemoryRange memory_range_;
  internal::SystemSnapshotLinux system_;
  WrenfoldInfoClientOptions options_;
  std::vector<std::unique_ptr<internal::ModuleSnapshotElf>> modules_;
  std::vector<std::unique_ptr<internal::ThreadSnapshotLinux>> threads_;
  // The budget each thread's snapshot took, by thread ID.
  std::map<pid_t, uint32_t> memory_capture_budget_spent_;
  std::unique_ptr<internal::ExceptionSnapshotLinux> exception_;
  bool initialized_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_PROCESS_SNAPSHOT_LINUX_H_
