// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_PROCESS_SNAPSHOT_H_
#define WRENFOLD_SNAPSHOT_PROCESS_SNAPSHOT_H_

#include <sys/time.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "snapshot/handle_snapshot.h"
#include "snapshot/unloaded_module_snapshot.h"
#include "util/misc/uuid.h"

namespace wrenfold {

class ExceptionSnapshot;
class MemoryMapRegionSnapshot;
class MemorySnapshot;
class ModuleSnapshot;
class ProcessMemory;
class SystemSnapshot;
class ThreadSnapshot;

// The platform's process identifier.
using ProcessID = pid_t;

// A read-only model of a crashed process. Every object it hands out by
// pointer is owned by it and stays valid as long as it lives.
class ProcessSnapshot {
 public:
  virtual ~ProcessSnapshot() {}

  // The type is named with its namespace here (and in implementations)
  // because the member function ProcessID() hides it inside the class.
  virtual wrenfold::ProcessID ProcessID() const = 0;
  virtual wrenfold::ProcessID ParentProcessID() const = 0;

  // The wall-clock time at which the snapshot was taken.
  virtual void SnapshotTime(timeval* snapshot_time) const = 0;

  // The wall-clock time at which the process started.
  virtual void ProcessStartTime(timeval* start_time) const = 0;

  // The processor time the process has used in user and kernel mode.
  virtual void ProcessCPUTimes(timeval* user_time,
                               timeval* system_time) const = 0;

  // The identifier of the report being written from this snapshot.
  virtual void ReportID(UUID* report_id) const = 0;

  // The identifier of the database's client.
  virtual void ClientID(UUID* client_id) const = 0;

  // Process-level key-value annotations.
  virtual const std::map<std::string, std::string>& AnnotationsSimpleMap()
      const = 0;

  virtual const SystemSnapshot* System() const = 0;

  // The loaded modules, in the order in which the process reader found them.
  virtual std::vector<const ModuleSnapshot*> Modules() const = 0;

  virtual std::vector<UnloadedModuleSnapshot> UnloadedModules() const = 0;

  virtual std::vector<const ThreadSnapshot*> Threads() const = 0;

  // The exception that caused the snapshot, or null when there is none.
  virtual const ExceptionSnapshot* Exception() const = 0;

  virtual std::vector<const MemoryMapRegionSnapshot*> MemoryMap() const = 0;

  virtual std::vector<HandleSnapshot> Handles() const = 0;

  // Memory to include beyond thread stacks and module data.
  virtual std::vector<const MemorySnapshot*> ExtraMemory() const = 0;

  // The reader through which the snapshot reads the process, or null.
  virtual const ProcessMemory* Memory() const = 0;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_PROCESS_SNAPSHOT_H_
