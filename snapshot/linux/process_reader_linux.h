// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_LINUX_PROCESS_READER_LINUX_H_
#define WRENFOLD_SNAPSHOT_LINUX_PROCESS_READER_LINUX_H_

#include <sys/time.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "snapshot/elf/elf_image_reader.h"
#include "snapshot/module_snapshot.h"
#include "util/linux/memory_map.h"
#include "util/linux/ptrace_connection.h"
#include "util/linux/thread_info.h"
#include "protocol/address_types.h"
#include "util/posix/process_info.h"
#include "util/process/process_memory_linux.h"

namespace wrenfold {

// Gathers the raw facts about a traced process from which its snapshot is
// built: identity, times, memory map, threads with their registers,
// scheduling values and stack regions, and the loaded modules with an ELF
// reader for each. Modules are found as the dynamic loader knows them: the
// auxiliary vector leads to the executable's program headers, its dynamic
// array to the loader's rendezvous record, and that to the list of loaded
// objects (DebugRendezvous).
//
// Threads and modules are enumerated on the first request for each and kept
// for the reader's life. Enumeration never fails as a whole: what cannot be
// read is left out with a log line.
class ProcessReaderLinux {
 public:
  // A captured stack region ends at most this far above its start, so that
  // anonymous mappings that happen to follow a thread's stack cannot make
  // the region (and the dump) huge. The default main-thread stack limit.
  static constexpr LinuxVMSize kMaxStackRegionSize = 8 * 1024 * 1024;

  // Bytes below the stack pointer that a 64-bit leaf function may use
  // without moving it (the x86-64 red zone); captured with the stack.
  static constexpr LinuxVMSize kRedZoneSize = 128;

  // The gap the kernel keeps free below a stack that grows down (its
  // default stack_guard_gap, 256 pages). A stack pointer in no mapping but
  // at most this far below one has overflowed that stack.
  static constexpr LinuxVMSize kStackGuardGap = 256 * 4096;

  // One thread of the process.
  struct Thread {
    Thread();
    ~Thread();

    ThreadInfo thread_info;  // registers and TLS base
    LinuxVMAddress stack_region_address;  // start of the stack to capture
    LinuxVMSize stack_region_size;  // its size; 0 when no stack was found
    std::string name;  // from the thread's stat line; empty if unreadable
    timeval user_time;  // CPU times from the same line
    timeval system_time;
    pid_t tid;
    int sched_policy;
    int static_priority;
    int nice_value;
    bool have_priorities;  // the three values above are valid
    bool have_times;  // the two times are valid

   private:
    friend class ProcessReaderLinux;
    // Recomputes the crashing thread's stack region from the stack pointer
    // of its signal context.
    friend class ProcessSnapshotLinux;

    // Reads the registers of |tid|, which must be attached, and its name,
    // CPU times and scheduling values from one read of its stat line. Fails
    // only when the registers cannot be read.
    bool InitializePtrace(PtraceConnection* connection);

    // Finds the stack region from the stack pointer in |thread_info|.
    void InitializeStack(ProcessReaderLinux* reader);

    // Finds the stack region around |stack_pointer| in |reader|'s memory
    // map; leaves it empty, with a warning, when no mapping holds it.
    void InitializeStackFromSP(ProcessReaderLinux* reader,
                               LinuxVMAddress stack_pointer);
  };

  // One loaded module.
  struct Module {
    Module();
    ~Module();

    std::string name;  // SONAME, the loader's path, or the mapping's name
    ElfImageReader* elf_reader;  // owned by the process reader
    ModuleSnapshot::ModuleType type;
  };

  ProcessReaderLinux();
  ProcessReaderLinux(const ProcessReaderLinux&) = delete;
  ProcessReaderLinux& operator=(const ProcessReaderLinux&) = delete;
  ~ProcessReaderLinux();

  // Stops every thread of the process (the connection is attached to the
  // main thread already), then reads the process's information and memory
  // map through |connection|, which must outlive this object. The threads
  // stay stopped for the connection's life, so that the memory map, the
  // modules and every thread are read at one moment. The accessors below are
  // valid only after this succeeded.
  bool Initialize(PtraceConnection* connection);

  bool Is64Bit() const { return is_64_bit_; }
  pid_t ProcessID() const { return process_info_.ProcessID(); }
  pid_t ParentProcessID() const { return process_info_.ParentProcessID(); }

  // The connection's memory reader.
  ProcessMemoryLinux* Memory() const { return connection_->Memory(); }

  const MemoryMap* GetMemoryMap() const { return &memory_map_; }

  // The process's wall-clock start time.
  bool StartTime(timeval* start_time) const;

  // User and system time summed over the threads enumerated so far: zero
  // (and success) before Threads() was first called. Fails when a thread's
  // stat file cannot be read.
  bool CPUTimes(timeval* user_time, timeval* system_time) const;

  // The threads, the main thread first. Enumerated on the first call.
  const std::vector<Thread>& Threads();

  // The thread with ID |tid| among Threads() (enumerating them on the first
  // call), or nullptr.
  const Thread* FindThread(pid_t tid);

  // The modules in the loader's order, the executable first. Enumerated on
  // the first call.
  const std::vector<Module>& Modules();

  // Always empty: Linux keeps no abort message for the process.
  const std::string& AbortMessage() const { return abort_message_; }

 private:
  // Attaches to every thread but the main one, all at once, into
  // |attached_threads_|; lists the threads again until no new ones appear
  // (a thread may be starting while the others are stopped).
  void AttachThreads();
  void InitializeThreads();
  void InitializeModules();

  PtraceConnection* connection_;  // not owned
  ProcessInfo process_info_;
  MemoryMap memory_map_;
  std::vector<pid_t> attached_threads_;  // in the kernel's order
  std::vector<Thread> threads_;
  std::vector<Module> modules_;
  std::string abort_message_;
  std::vector<std::unique_ptr<ElfImageReader>> elf_readers_;
  bool is_64_bit_;
  bool initialized_threads_;
  bool initialized_modules_;
  bool initialized_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_LINUX_PROCESS_READER_LINUX_H_
