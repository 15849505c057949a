// Copyright 2026 The Wrenfold Authors
//
// In-memory snapshots for tests of code that consumes the snapshot model
// (the minidump writer and its readers). Every value is a public field that
// a test sets directly; the objects own everything they hand out.

#ifndef WRENFOLD_SNAPSHOT_TEST_SUPPORT_TEST_SNAPSHOTS_H_
#define WRENFOLD_SNAPSHOT_TEST_SUPPORT_TEST_SNAPSHOTS_H_

#include <stdint.h>
#include <sys/time.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "snapshot/annotation_snapshot.h"
#include "snapshot/cpu_context.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/handle_snapshot.h"
#include "snapshot/memory_map_region_snapshot.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/process_snapshot.h"
#include "snapshot/system_snapshot.h"
#include "snapshot/thread_snapshot.h"
#include "snapshot/unloaded_module_snapshot.h"
#include "snapshot/user_minidump_stream.h"
#include "util/misc/uuid.h"

namespace wrenfold {
namespace test {

// A memory range whose bytes are held in memory; a read can be made to fail.
class TestMemorySnapshot final : public MemorySnapshot {
 public:
  // Takes the bytes by value so a caller can move a vector in. The snapshot covers address up to
  // address plus the byte count.
  TestMemorySnapshot(uint64_t address, std::vector<uint8_t> bytes);
  // |size| bytes, byte i being |seed| + i (mod 256).
  TestMemorySnapshot(uint64_t address, size_t size, uint8_t seed);
  ~TestMemorySnapshot() override;

  // Lets a test inspect the contents, for example the result of MergeWithOtherSnapshot.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  bool should_fail = false;  // Read() returns false without the delegate

  uint64_t Address() const override { return address_; }
  size_t Size() const override { return bytes_.size(); }
  // Returns false when should_fail is set; otherwise returns whatever the delegate returns.
  bool Read(Delegate* delegate) const override;
  // Merges with another TestMemorySnapshot; where both have bytes, this
  // one's are kept.
  const MemorySnapshot* MergeWithOtherSnapshot(
      const MemorySnapshot* other) const override;

 private:
  // The base of the range; it is fixed after construction.
  uint64_t address_;
  // The contents; their count is what Size() reports.
  std::vector<uint8_t> bytes_;
};

// Registers of one thread or exception: x86-64 by default, x86 on request.
class TestCPUContext {
 public:
  TestCPUContext();
  // Copying is deleted because context holds a pointer to this object's own x86_64 or x86 member,
  // and a copy would still point back into the original.
  TestCPUContext(const TestCPUContext&) = delete;
  TestCPUContext& operator=(const TestCPUContext&) = delete;

  // There is no call that switches back, so a context stays x86 once this is called.
  void UseX86();
  // Fills every register with a value derived from |seed|.
  void Fill(uint32_t seed);

  // The value consumers read. Its architecture pointer refers to one of the two members below:
  // x86_64 from the constructor, or x86 after UseX86.
  CPUContext context;
  CPUContextX86_64 x86_64;
  CPUContextX86 x86;
};

// A thread whose every answer is a public field below. The stack and extra memory are owned here
// and handed out as borrowed pointers.
class TestThreadSnapshot final : public ThreadSnapshot {
 public:
  TestThreadSnapshot();
  ~TestThreadSnapshot() override;

  // Context() returns the embedded context, so a later UseX86 or Fill changes what callers see
  // without any further call.
  const CPUContext* Context() const override { return &cpu.context; }
  // Null unless a test sets stack.
  const MemorySnapshot* Stack() const override { return stack.get(); }
  uint64_t ThreadID() const override { return thread_id; }
  std::string ThreadName() const override { return name; }
  int SuspendCount() const override { return suspend_count; }
  int Priority() const override { return priority; }
  uint64_t ThreadSpecificDataAddress() const override { return tsd_address; }
  std::vector<const MemorySnapshot*> ExtraMemory() const override;

  // Stays all zero unless a test or AddThread calls Fill.
  TestCPUContext cpu;
  std::unique_ptr<TestMemorySnapshot> stack;
  uint64_t thread_id = 0;
  std::string name;
  int suspend_count = 0;
  int priority = 0;
  uint64_t tsd_address = 0;
  std::vector<std::unique_ptr<TestMemorySnapshot>> extra_memory;
};

// A module whose answers are public fields below. The constructor zeroes uuid, and everything else
// starts empty or zero.
class TestModuleSnapshot final : public ModuleSnapshot {
 public:
  TestModuleSnapshot();
  ~TestModuleSnapshot() override;

  std::string Name() const override { return name; }
  uint64_t Address() const override { return address; }
  uint64_t Size() const override { return size; }
  time_t Timestamp() const override { return timestamp; }
  void FileVersion(uint16_t* version_0,
                   uint16_t* version_1,
                   uint16_t* version_2,
                   uint16_t* version_3) const override;
  void SourceVersion(uint16_t* version_0,
                     uint16_t* version_1,
                     uint16_t* version_2,
                     uint16_t* version_3) const override;
  ModuleType GetModuleType() const override { return module_type; }
  void UUIDAndAge(UUID* uuid, uint32_t* age) const override;
  std::string DebugFileName() const override { return debug_file_name; }
  std::vector<uint8_t> BuildID() const override { return build_id; }
  std::vector<std::string> AnnotationsVector() const override {
    return annotations_vector;
  }
  std::map<std::string, std::string> AnnotationsSimpleMap() const override {
    return annotations_simple_map;
  }
  std::vector<AnnotationSnapshot> AnnotationObjects() const override {
    return annotation_objects;
  }
  // This always returns an empty set, and there is no field a test can set to change it.
  std::set<CheckedRange<uint64_t, uint64_t>> ExtraMemoryRanges() const override {
    return std::set<CheckedRange<uint64_t, uint64_t>>();
  }
  // The pointers are borrowed from custom_streams, in order.
  std::vector<const UserMinidumpStream*> CustomMinidumpStreams() const override;

  std::string name;
  uint64_t address = 0;
  uint64_t size = 0;
  time_t timestamp = 0;
  // FileVersion reports these in order, as version_0 through version_3; source_version works the
  // same way.
  uint16_t file_version[4] = {};
  uint16_t source_version[4] = {};
  ModuleType module_type = kModuleTypeUnknown;
  UUID uuid;
  uint32_t age = 0;
  std::string debug_file_name;
  std::vector<uint8_t> build_id;
  std::vector<std::string> annotations_vector;
  std::map<std::string, std::string> annotations_simple_map;
  std::vector<AnnotationSnapshot> annotation_objects;
  std::vector<std::unique_ptr<UserMinidumpStream>> custom_streams;
};

// The defaults describe one x86-64 processor running Linux. Every other value is zero, false or
// empty until a test sets it.
class TestSystemSnapshot final : public SystemSnapshot {
 public:
  TestSystemSnapshot();
  ~TestSystemSnapshot() override;

  CPUArchitecture GetCPUArchitecture() const override { return architecture; }
  uint32_t CPURevision() const override { return cpu_revision; }
  uint8_t CPUCount() const override { return cpu_count; }
  std::string CPUVendor() const override { return cpu_vendor; }
  void CPUFrequency(uint64_t* current_hz, uint64_t* max_hz) const override {
    *current_hz = cpu_current_hz;
    *max_hz = cpu_max_hz;
  }
  uint32_t CPUX86Signature() const override { return x86_signature; }
  uint64_t CPUX86Features() const override { return x86_features; }
  uint64_t CPUX86ExtendedFeatures() const override {
    return x86_extended_features;
  }
  uint32_t CPUX86Leaf7Features() const override { return x86_leaf_7_features; }
  bool CPUX86SupportsDAZ() const override { return x86_supports_daz; }
  OperatingSystem GetOperatingSystem() const override {
    return operating_system;
  }
  bool OSServer() const override { return os_server; }
  void OSVersion(int* major,
                 int* minor,
                 int* bugfix,
                 std::string* build) const override;
  std::string OSVersionFull() const override { return os_version_full; }
  std::string MachineDescription() const override {
    return machine_description;
  }
  bool NXEnabled() const override { return nx_enabled; }
  void TimeZone(DaylightSavingTimeStatus* dst_status,
                int* standard_offset_seconds,
                int* daylight_offset_seconds,
                std::string* standard_name,
                std::string* daylight_name) const override;
  uint64_t AddressMask() const override { return address_mask; }

  CPUArchitecture architecture = kCPUArchitectureX86_64;
  uint32_t cpu_revision = 0;
  // The uint8_t field caps the count at 255.
  uint8_t cpu_count = 1;
  std::string cpu_vendor = "GenuineIntel";
  uint64_t cpu_current_hz = 0;
  uint64_t cpu_max_hz = 0;
  uint32_t x86_signature = 0;
  uint64_t x86_features = 0;
  uint64_t x86_extended_features = 0;
  uint32_t x86_leaf_7_features = 0;
  bool x86_supports_daz = false;
  OperatingSystem operating_system = kOperatingSystemLinux;
  bool os_server = false;
  // Major, minor and bugfix, in the order OSVersion reports them.
  int os_version[3] = {};
  std::string os_build;
  std::string os_version_full;
  std::string machine_description;
  bool nx_enabled = false;
  DaylightSavingTimeStatus dst_status = kDoesNotObserveDaylightSavingTime;
  int standard_offset_seconds = 0;
  int daylight_offset_seconds = 0;
  std::string standard_name;
  std::string daylight_name;
  uint64_t address_mask = 0;
};

// An exception whose fields are all public. Its context is separate from every thread's and is
// never filled by AddThread, so it stays zeroed x86-64 unless a test fills it.
class TestExceptionSnapshot final : public ExceptionSnapshot {
 public:
  TestExceptionSnapshot();
  ~TestExceptionSnapshot() override;

  const CPUContext* Context() const override { return &cpu.context; }
  uint64_t ThreadID() const override { return thread_id; }
  uint32_t Exception() const override { return exception; }
  uint32_t ExceptionInfo() const override { return exception_info; }
  uint64_t ExceptionAddress() const override { return exception_address; }
  // Returns a reference to codes, so the result changes if a test edits codes afterwards.
  const std::vector<uint64_t>& Codes() const override { return codes; }
  std::vector<const MemorySnapshot*> ExtraMemory() const override;

  TestCPUContext cpu;
  uint64_t thread_id = 0;
  uint32_t exception = 0;
  uint32_t exception_info = 0;
  uint64_t exception_address = 0;
  std::vector<uint64_t> codes;
  std::vector<std::unique_ptr<TestMemorySnapshot>> extra_memory;
};

// Holds its own copy of one MINIDUMP_MEMORY_INFO and returns a reference to that copy, so later
// changes to the caller's struct are not seen.
class TestMemoryMapRegionSnapshot final : public MemoryMapRegionSnapshot {
 public:
  explicit TestMemoryMapRegionSnapshot(const MINIDUMP_MEMORY_INFO& info)
      : info_(info) {}
  const MINIDUMP_MEMORY_INFO& AsMinidumpMemoryInfo() const override {
    return info_;
  }

 private:
  MINIDUMP_MEMORY_INFO info_;
};

// The root of the test model. It owns the system, modules, threads, exception and memory, and its
// accessors hand out borrowed pointers into them in insertion order.
class TestProcessSnapshot final : public ProcessSnapshot {
 public:
  TestProcessSnapshot();
  ~TestProcessSnapshot() override;

  wrenfold::ProcessID ProcessID() const override { return process_id; }
  wrenfold::ProcessID ParentProcessID() const override {
    return parent_process_id;
  }
  // The times are copied out by value; all of them start zeroed.
  void SnapshotTime(timeval* time) const override { *time = snapshot_time; }
  void ProcessStartTime(timeval* time) const override { *time = start_time; }
  void ProcessCPUTimes(timeval* user, timeval* system) const override {
    *user = user_time;
    *system = system_time;
  }
  void ReportID(UUID* id) const override { *id = report_id; }
  void ClientID(UUID* id) const override { *id = client_id; }
  // Returns a reference to the member, so later edits by a test show through.
  const std::map<std::string, std::string>& AnnotationsSimpleMap()
      const override {
    return annotations_simple_map;
  }
  const SystemSnapshot* System() const override { return system.get(); }
  std::vector<const ModuleSnapshot*> Modules() const override;
  std::vector<UnloadedModuleSnapshot> UnloadedModules() const override {
    return unloaded_modules;
  }
  std::vector<const ThreadSnapshot*> Threads() const override;
  // Null unless a test sets exception.
  const ExceptionSnapshot* Exception() const override {
    return exception.get();
  }
  std::vector<const MemoryMapRegionSnapshot*> MemoryMap() const override;
  std::vector<HandleSnapshot> Handles() const override { return handles; }
  std::vector<const MemorySnapshot*> ExtraMemory() const override;
  // This is always null, so code that reads process memory finds none here.
  const ProcessMemory* Memory() const override { return nullptr; }

  // Adds and returns a thread with |thread_id| and a context filled from it.
  TestThreadSnapshot* AddThread(uint64_t thread_id);
  // Adds a module with only its name set and returns it; the module stays owned by modules.
  TestModuleSnapshot* AddModule(const std::string& name);

  wrenfold::ProcessID process_id = 0;
  wrenfold::ProcessID parent_process_id = 0;
  timeval snapshot_time = {};
  timeval start_time = {};
  timeval user_time = {};
  timeval system_time = {};
  // Both IDs are zeroed by the constructor.
  UUID report_id;
  UUID client_id;
  std::map<std::string, std::string> annotations_simple_map;
  std::unique_ptr<TestSystemSnapshot> system;
  std::vector<std::unique_ptr<TestModuleSnapshot>> modules;
  std::vector<UnloadedModuleSnapshot> unloaded_modules;
  // The order here is the order Threads() reports.
  std::vector<std::unique_ptr<TestThreadSnapshot>> threads;
  std::unique_ptr<TestExceptionSnapshot> exception;
  std::vector<std::unique_ptr<TestMemoryMapRegionSnapshot>> memory_map;
  std::vector<HandleSnapshot> handles;
  std::vector<std::unique_ptr<TestMemorySnapshot>> extra_memory;
};

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_TEST_SUPPORT_TEST_SNAPSHOTS_H_
