// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/process_reader_linux.h"

#include <elf.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <utility>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "snapshot/linux/debug_rendezvous.h"
#include "util/linux/auxiliary_vector.h"
#include "util/linux/proc_stat_reader.h"
#include "protocol/signal_stack_slab.h"
#include "util/process/process_memory_range.h"

namespace wrenfold {

namespace {

// Whether |other| continues the same memory object as |base| for the
// purpose of finding a stack's extent: it is readable and backed by the same
// file (or both anonymous), and the names agree or one is missing.
bool IsContinuousWith(const MemoryMap::Mapping& base,
                      const MemoryMap::Mapping& other) {
  return other.readable && base.device == other.device &&
         base.inode == other.inode &&
         (base.name == other.name || base.name.empty() ||
          other.name.empty());
}

// The size of each of the equal signal stacks in the mapping named |name|
// when it is a slab of the client library's signal stacks (a memory file
// named for their size), else 0.
LinuxVMSize SignalStackSlabStackSize(const std::string& name) {
  static const std::string prefix =
      std::string("/memfd:") + kSignalStackSlabNamePrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) {
    return 0;
  }
  LinuxVMSize size = 0;
  const char* const digits = name.data() + prefix.size();
  const std::from_chars_result result =
      std::from_chars(digits, name.data() + name.size(), size);
  if (result.ec != std::errc() ||
      size > ProcessReaderLinux::kMaxStackRegionSize) {
    return 0;
  }
  return size;
}

// Adds |addend| to |sum|, carrying whole seconds out of the microseconds.
void AddTimeval(const timeval& addend, timeval* sum) {
  sum->tv_sec += addend.tv_sec;
  sum->tv_usec += addend.tv_usec;
  if (sum->tv_usec > 999999) {
    sum->tv_sec += sum->tv_usec / 1000000;
    sum->tv_usec %= 1000000;
  }
}

}  // namespace

ProcessReaderLinux::Thread::Thread()
    : thread_info(),
      stack_region_address(0),
      stack_region_size(0),
      name(),
      user_time(),
      system_time(),
      tid(-1),
      sched_policy(0),
      static_priority(0),
      nice_value(0),
      have_priorities(false),
      have_times(false) {}

ProcessReaderLinux::Thread::~Thread() = default;

bool ProcessReaderLinux::Thread::InitializePtrace(
    PtraceConnection* connection) {
  if (!connection->GetThreadInfo(tid, &thread_info)) {
    return false;
  }

  // The stat line holds the name of the comm file, the times, and the values
  // of the three scheduler calls: one read instead of five system calls.
  name.clear();
  have_times = false;
  have_priorities = false;
  ProcStatReader stat;
  if (!stat.Initialize(connection, tid)) {
    return true;
  }
  if (!stat.Name(&name)) {
    name.clear();
  }
  have_times =
      stat.UserCPUTime(&user_time) && stat.SystemCPUTime(&system_time);
  have_priorities =
      stat.SchedulingValues(&sched_policy, &static_priority, &nice_value);
  return true;
}

void ProcessReaderLinux::Thread::InitializeStack(ProcessReaderLinux* reader) {
  const LinuxVMAddress stack_pointer =
      reader->Is64Bit() ? thread_info.thread_context.t64.rsp
                        : thread_info.thread_context.t32.esp;
  InitializeStackFromSP(reader, stack_pointer);
}

void ProcessReaderLinux::Thread::InitializeStackFromSP(
    ProcessReaderLinux* reader,
    LinuxVMAddress stack_pointer) {
  stack_region_address = 0;
  stack_region_size = 0;

  const MemoryMap* memory_map = reader->GetMemoryMap();
  const MemoryMap::Mapping* stack_mapping =
      memory_map->FindMapping(stack_pointer);
  LinuxVMAddress start = reader->Memory()->PointerToAddress(stack_pointer);
  if (!stack_mapping) {
    // A stack that overflowed: the pointer went past the stack's lowest page
    // into the gap the kernel keeps free below a growing stack. The stack
    // proper, which a debugger needs to unwind the overflowing calls, is
    // the mapping just above.
    stack_mapping = memory_map->FindMappingAbove(start);
    if (!stack_mapping || !stack_mapping->readable ||
        stack_mapping->range.Base() - start > kStackGuardGap) {
      LOG(WARNING) << "no stack mapping";
      return;
    }
    start = stack_mapping->range.Base();
  } else if (!stack_mapping->readable) {
    // A guard page: the stack proper is the mapping above it. An unreadable
    // one there too would make a region that cannot be captured.
    start = stack_mapping->range.End();
    stack_mapping = memory_map->FindMapping(start);
    if (!stack_mapping || !stack_mapping->readable) {
      LOG(WARNING) << "no stack mapping";
      return;
    }
  } else {
    // A thread running a signal handler on one of the client library's
    // signal stacks: the region is what is in use of that one stack, not
    // the rest of its slab.
    const LinuxVMSize slab_stack_size =
        SignalStackSlabStackSize(stack_mapping->name);
    if (slab_stack_size != 0) {
      const LinuxVMSize offset = static_cast<LinuxVMSize>(
          start - stack_mapping->range.Base() + stack_mapping->offset);
      const LinuxVMAddress stack_end =
          start + (slab_stack_size - offset % slab_stack_size);
      const LinuxVMAddress low =
          start - std::min<LinuxVMSize>(
                      kRedZoneSize, start - stack_mapping->range.Base());
      stack_region_address = reader->Is64Bit() ? low : start;
      stack_region_size =
          std::min(stack_end, stack_mapping->range.End()) -
          stack_region_address;
      return;
    }
    if (reader->Is64Bit()) {
      start = start >= kRedZoneSize ? start - kRedZoneSize : 0;
    }
    if (start < stack_mapping->range.Base()) {
      const MemoryMap::Mapping* below = memory_map->FindMapping(start);
      if (!below || !IsContinuousWith(*stack_mapping, *below)) {
        start = stack_mapping->range.Base();
      }
    }
  }

  // Grow over following mappings of the same object. Each step moves |end|
  // strictly upwards, and the walk stops at the size cap.
  LinuxVMAddress end = stack_mapping->range.End();
  while (end - start < kMaxStackRegionSize) {
    const MemoryMap::Mapping* next = memory_map->FindMapping(end);
    if (!next || !IsContinuousWith(*stack_mapping, *next)) {
      break;
    }
    end = next->range.End();
  }
  if (end - start > kMaxStackRegionSize) {
    end = start + kMaxStackRegionSize;
  }

  // glibc puts a new thread's TLS block at the top of its stack mapping;
  // that is not stack. The main thread's TLS lies elsewhere.
  if (tid != reader->ProcessID()) {
    const LinuxVMAddress tls = reader->Memory()->PointerToAddress(
        thread_info.thread_specific_data_address);
    if (tls > start && tls < end) {
      end = tls;
    }
  }

  stack_region_address = start;
  stack_region_size = end - start;
}

ProcessReaderLinux::Module::Module()
    : name(),
      elf_reader(nullptr),
      type(ModuleSnapshot::kModuleTypeUnknown) {}

ProcessReaderLinux::Module::~Module() = default;

ProcessReaderLinux::ProcessReaderLinux()
    : connection_(nullptr),
      process_info_(),
      memory_map_(),
      threads_(),
      modules_(),
      abort_message_(),
      elf_readers_(),
      is_64_bit_(false),
      initialized_threads_(false),
      initialized_modules_(false),
      initialized_(false) {}

ProcessReaderLinux::~ProcessReaderLinux() = default;

bool ProcessReaderLinux::Initialize(PtraceConnection* connection) {
  CHECK(!initialized_);
  connection_ = connection;
  if (!process_info_.InitializeWithPtrace(connection_)) {
    return false;
  }
  AttachThreads();
  if (!memory_map_.Initialize(connection_)) {
    return false;
  }
  is_64_bit_ = process_info_.Is64Bit();
  initialized_ = true;
  return true;
}

bool ProcessReaderLinux::StartTime(timeval* start_time) const {
  DCHECK(initialized_);
  return process_info_.StartTime(start_time);
}

bool ProcessReaderLinux::CPUTimes(timeval* user_time,
                                  timeval* system_time) const {
  DCHECK(initialized_);
  *user_time = {0, 0};
  *system_time = {0, 0};
  for (const Thread& thread : threads_) {
    if (!thread.have_times) {
      return false;
    }
    AddTimeval(thread.user_time, user_time);
    AddTimeval(thread.system_time, system_time);
  }
  return true;
}

const std::vector<ProcessReaderLinux::Thread>& ProcessReaderLinux::Threads() {
  DCHECK(initialized_);
  if (!initialized_threads_) {
    initialized_threads_ = true;
    InitializeThreads();
  }
  return threads_;
}

const ProcessReaderLinux::Thread* ProcessReaderLinux::FindThread(pid_t tid) {
  for (const Thread& thread : Threads()) {
    if (thread.tid == tid) {
      return &thread;
    }
  }
  return nullptr;
}

const std::vector<ProcessReaderLinux::Module>& ProcessReaderLinux::Modules() {
  DCHECK(initialized_);
  if (!initialized_modules_) {
    initialized_modules_ = true;
    InitializeModules();
  }
  return modules_;
}

void ProcessReaderLinux::InitializeThreads() {
  const pid_t pid = ProcessID();
  if (pid == getpid()) {
    // A process cannot trace itself; reading its own threads would need a
    // different mechanism altogether.
    LOG(ERROR) << "not implemented";
    return;
  }

  // The connection is attached to the main thread already.
  {
    Thread thread;
    thread.tid = pid;
    if (thread.InitializePtrace(connection_)) {
      thread.InitializeStack(this);
      threads_.push_back(std::move(thread));
    } else {
      LOG(WARNING) << "Couldn't initialize main thread.";
    }
  }

  for (const pid_t tid : attached_threads_) {
    Thread thread;
    thread.tid = tid;
    if (!thread.InitializePtrace(connection_)) {
      continue;
    }
    thread.InitializeStack(this);
    threads_.push_back(std::move(thread));
  }
}

void ProcessReaderLinux::AttachThreads() {
  const pid_t pid = ProcessID();
  if (pid == getpid()) {
    return;  // InitializeThreads() says why
  }
  // A thread that was starting while the others were being stopped shows up
  // in the next listing; once every thread that could start one is stopped,
  // a listing finds nothing new. Bounded all the same.
  constexpr int kMaxListings = 8;
  std::vector<pid_t> known = {pid};
  for (int listing = 0; listing < kMaxListings; ++listing) {
    // A failed listing leaves it empty.
    std::vector<pid_t> tids;
    connection_->Threads(&tids);
    std::sort(known.begin(), known.end());
    std::vector<pid_t> fresh;
    for (const pid_t tid : tids) {
      if (!std::binary_search(known.begin(), known.end(), tid)) {
        fresh.push_back(tid);
      }
    }
    if (fresh.empty()) {
      return;
    }
    // Also the ones that could not be attached: they are gone.
    known.insert(known.end(), fresh.begin(), fresh.end());
    std::vector<pid_t> attached;
    connection_->AttachThreads(fresh, &attached);
    attached_threads_.insert(
        attached_threads_.end(), attached.begin(), attached.end());
  }
}

void ProcessReaderLinux::InitializeModules() {
  AuxiliaryVector aux;
  if (!aux.Initialize(connection_)) {
    return;
  }
  LinuxVMAddress phdrs;
  if (!aux.GetValue(AT_PHDR, &phdrs)) {
    return;
  }

  ProcessMemoryRange range;
  if (!range.Initialize(Memory(), is_64_bit_)) {
    return;
  }

  // The executable: the image, among the possible starts of the file that
  // holds the program headers, whose program header table is at AT_PHDR.
  const MemoryMap::Mapping* phdr_mapping = memory_map_.FindMapping(phdrs);
  if (!phdr_mapping) {
    return;
  }
  std::unique_ptr<ElfImageReader> exe_reader;
  const MemoryMap::Mapping* exe_mapping = nullptr;
  {
    std::unique_ptr<MemoryMap::Iterator> candidates =
        memory_map_.FindFilePossibleMmapStarts(*phdr_mapping);
    while (const MemoryMap::Mapping* candidate = candidates->Next()) {
      auto reader = std::make_unique<ElfImageReader>();
      const bool last = candidates->Count() == 0;
      if (reader->Initialize(range, candidate->range.Base(), last) &&
          reader->GetProgramHeaderTableAddress() == phdrs) {
        exe_reader = std::move(reader);
        exe_mapping = candidate;
        break;
      }
    }
  }
  if (!exe_reader) {
    LOG(ERROR) << "no exe mappings 0x" << std::hex
               << phdr_mapping->range.Base();
    return;
  }

  LinuxVMAddress debug_address;
  if (!exe_reader->GetDebugAddress(&debug_address)) {
    return;
  }
  DebugRendezvous debug;
  if (!debug.Initialize(range, debug_address)) {
    return;
  }

  {
    Module exe;
    exe.name = !debug.Executable()->name.empty() ? debug.Executable()->name
                                                 : exe_mapping->name;
    exe.elf_reader = exe_reader.get();
    exe.type = ModuleSnapshot::kModuleTypeExecutable;
    modules_.push_back(std::move(exe));
    elf_readers_.push_back(std::move(exe_reader));
  }

  LinuxVMAddress loader_base = 0;
  if (!aux.GetValue(AT_BASE, &loader_base)) {
    loader_base = 0;
  }

  for (const DebugRendezvous::LinkEntry& entry : debug.Modules()) {
    const MemoryMap::Mapping* dynamic_mapping =
        memory_map_.FindMapping(entry.dynamic_array);
    if (!dynamic_mapping) {
      continue;
    }

    // The image whose dynamic array is the one the loader names.
    std::unique_ptr<ElfImageReader> reader;
    const MemoryMap::Mapping* module_mapping = nullptr;
    std::unique_ptr<MemoryMap::Iterator> candidates =
        memory_map_.FindFilePossibleMmapStarts(*dynamic_mapping);
    while (const MemoryMap::Mapping* candidate = candidates->Next()) {
      auto candidate_reader = std::make_unique<ElfImageReader>();
      const bool last = candidates->Count() == 0;
      VMAddress dynamic_address;
      if (candidate_reader->Initialize(range, candidate->range.Base(), last) &&
          candidate_reader->GetDynamicArrayAddress(&dynamic_address) &&
          dynamic_address == entry.dynamic_array) {
        reader = std::move(candidate_reader);
        module_mapping = candidate;
        break;
      }
    }
    if (!reader) {
      LOG(ERROR) << "no module mappings 0x" << std::hex
                 << dynamic_mapping->range.Base();
      continue;
    }

    Module module;
    std::string soname;
    if (reader->SoName(&soname) && !soname.empty()) {
      module.name = soname;
    } else if (!entry.name.empty()) {
      module.name = entry.name;
    } else {
      module.name = module_mapping->name;
    }
    module.elf_reader = reader.get();
    module.type = loader_base != 0 && loader_base == reader->Address()
                      ? ModuleSnapshot::kModuleTypeDynamicLoader
                      : ModuleSnapshot::kModuleTypeSharedLibrary;
    modules_.push_back(std::move(module));
    elf_readers_.push_back(std::move(reader));
  }
}

}  // namespace wrenfold
