// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MINIDUMP_PROCESS_SNAPSHOT_MINIDUMP_H_
#define WRENFOLD_SNAPSHOT_MINIDUMP_PROCESS_SNAPSHOT_MINIDUMP_H_

#include <stdint.h>
#include <sys/time.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "snapshot/cpu_architecture.h"
#include "snapshot/minidump/exception_snapshot_minidump.h"
#include "snapshot/minidump/memory_map_region_snapshot_minidump.h"
#include "snapshot/minidump/memory_snapshot_minidump.h"
#include "snapshot/minidump/minidump_file_view.h"
#include "snapshot/minidump/minidump_stream.h"
#include "snapshot/minidump/module_snapshot_minidump.h"
#include "snapshot/minidump/system_snapshot_minidump.h"
#include "snapshot/minidump/thread_snapshot_minidump.h"
#include "snapshot/process_snapshot.h"
#include "util/file/file_reader.h"

namespace wrenfold {

// A process snapshot read back from a minidump file, so that code written
// for ProcessSnapshot works on a stored report as on a live process. The
// file is treated as outside input: every count, offset and size in it is
// checked against the file before anything is read or allocated, and a
// malformed file fails Initialize with one logged line. Everything,
// captured memory included, is read during Initialize; the file is not
// touched afterwards.
class ProcessSnapshotMinidump final : public ProcessSnapshot {
 public:
  ProcessSnapshotMinidump();
  ProcessSnapshotMinidump(const ProcessSnapshotMinidump&) = delete;
  ProcessSnapshotMinidump& operator=(const ProcessSnapshotMinidump&) = delete;
  ~ProcessSnapshotMinidump() override;

  // Reads the minidump from |file_reader|, which must be able to seek and
  // need only stay valid during the call. On false the object must not be
  // used.
  bool Initialize(FileReaderInterface* file_reader);

  // Reads only what names the report and what the crashed application said
  // about itself: the header and directory, the extension info (report and
  // client IDs, process annotations) and the module list with each module's
  // annotations. No captured memory, thread, exception or other stream is
  // read, and at most |read_limit| bytes are read in all, so neither a huge
  // report nor a damaged one's counts and sizes can make it allocate much.
  // Afterwards only the IDs, the annotations and the modules are available;
  // the other accessors answer as for a minidump without those streams.
  bool InitializeAnnotationsOnly(FileReaderInterface* file_reader,
                                 uint64_t read_limit);

  // The streams of types this reader does not interpret (above the
  // standard's range and outside the product's own), in directory order.
  std::vector<const MinidumpStream*> CustomMinidumpStreams() const;

  // The file's header and stream directory, as read.
  const MINIDUMP_HEADER& Header() const;
  const std::vector<MINIDUMP_DIRECTORY>& StreamDirectory() const;

  // ProcessSnapshot:
  wrenfold::ProcessID ProcessID() const override;
  wrenfold::ProcessID ParentProcessID() const override;
  void SnapshotTime(timeval* snapshot_time) const override;
  void ProcessStartTime(timeval* start_time) const override;
  void ProcessCPUTimes(timeval* user_time,
                       timeval* system_time) const override;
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
  // The steps of Initialize, in their order. Each returns false after one
  // logged line.
  bool InitializeHeaderAndDirectory();
  bool InitializeWrenfoldInfo();
  bool InitializeMiscInfo();
  bool InitializeModules();
  bool InitializeModuleWrenfoldInfoLinks(
      std::map<uint32_t, MINIDUMP_LOCATION_DESCRIPTOR>* links);
  bool InitializeSystemSnapshot();
  bool InitializeMemoryInfo();
  bool InitializeExtraMemory();
  bool InitializeThreads();
  bool InitializeThreadNames();
  bool InitializeCustomStreams();
  bool InitializeExceptionSnapshot();

  // The location of the stream of |type|, or null when there is none.
  const MINIDUMP_LOCATION_DESCRIPTOR* FindStream(uint32_t type) const;

  MINIDUMP_HEADER header_;
  std::vector<MINIDUMP_DIRECTORY> stream_directory_;
  std::map<uint32_t, MINIDUMP_LOCATION_DESCRIPTOR> stream_map_;
  std::vector<std::unique_ptr<internal::ModuleSnapshotMinidump>> modules_;
  std::vector<std::unique_ptr<internal::ThreadSnapshotMinidump>> threads_;
  std::map<uint32_t, std::string> thread_names_;
  std::vector<std::unique_ptr<internal::MemoryMapRegionSnapshotMinidump>>
      mem_regions_;
  std::vector<const MemoryMapRegionSnapshot*> mem_regions_exposed_;
  std::vector<std::unique_ptr<internal::MemorySnapshotMinidump>> extra_memory_;
  std::vector<std::unique_ptr<MinidumpStream>> custom_streams_;
  MinidumpWrenfoldInfo wrenfold_info_;
  bool has_wrenfold_info_;  // whether wrenfold_info_ was read from the file
  internal::SystemSnapshotMinidump system_snapshot_;
  internal::ExceptionSnapshotMinidump exception_snapshot_;
  bool has_exception_;  // whether exception_snapshot_ was read
  CPUArchitecture arch_;
  std::map<std::string, std::string> annotations_simple_map_;
  std::string full_version_;
  internal::MinidumpFileView file_view_;  // valid only during Initialize
  wrenfold::ProcessID process_id_;
  uint32_t create_time_;
  uint32_t user_time_;
  uint32_t kernel_time_;
  bool initialized_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MINIDUMP_PROCESS_SNAPSHOT_MINIDUMP_H_
