// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/process_snapshot_linux.h"

#include <utility>

#include "base/logging.h"
#include "protocol/exception_information.h"
#include "util/process/process_memory_linux.h"

namespace wrenfold {

ProcessSnapshotLinux::ProcessSnapshotLinux()
    : annotations_simple_map_(),
      snapshot_time_(),
      report_id_(),
      client_id_(),
      connection_(nullptr),
      process_reader_(),
      memory_range_(),
      system_(),
      options_(),
      modules_(),
      threads_(),
      exception_(),
      initialized_(false) {
  // The report ID stays all zero until SetReportID is called; Initialize does not change it.
  report_id_.InitializeToZero();
  client_id_.InitializeToZero();
}

ProcessSnapshotLinux::~ProcessSnapshotLinux() = default;

bool ProcessSnapshotLinux::Initialize(PtraceConnection* connection) {
  // Initialize may be called only once per object.
  DCHECK(!initialized_);

  // The time is taken before anything is read from the process. The system snapshot later gets a
  // pointer to this member.
  if (gettimeofday(&snapshot_time_, nullptr) != 0) {
    PLOG(ERROR) << "gettimeofday";
    return false;
  }

  if (!process_reader_.Initialize(connection)) {
    return false;
  }
  // Set only once the process reader has accepted the connection, so on the two earlier failures
  // connection_ stays null.
  connection_ = connection;

  if (!memory_range_.Initialize(connection->Memory(),
                                process_reader_.Is64Bit())) {
    return false;
  }

  client_id_.InitializeToZero();
  // Both pointers are to members, so system_ reads them for as long as this object lives.
  system_.Initialize(&process_reader_, &snapshot_time_);

  // Modules come before the options, which are read from their info structures, and the options
  // come before the threads, which draw on the memory budget kept in options_.
  InitializeModules();

  std::vector<WrenfoldInfoClientOptions> module_options;
  for (const auto& module : modules_) {
    WrenfoldInfoClientOptions options;
    if (module->GetWrenfoldOptions(&options)) {  // false without a structure
      module_options.push_back(options);
    }
  }
  options_ = CombineWrenfoldOptions(module_options);

  InitializeThreads();

  initialized_ = true;
  return true;
}

void ProcessSnapshotLinux::InitializeModules() {
  for (const ProcessReaderLinux::Module& reader_module :
       process_reader_.Modules()) {
    auto module = std::make_unique<internal::ModuleSnapshotElf>(
        reader_module.name,
        reader_module.elf_reader,
        reader_module.type,
        &memory_range_,
        connection_->Memory());
    // A module that fails to initialize is left out without a log line of its own here, so
    // modules_ can be shorter than the reader's list.
    if (module->Initialize()) {
      modules_.push_back(std::move(module));
    }
  }
}

// static
WrenfoldInfoClientOptions ProcessSnapshotLinux::CombineWrenfoldOptions(
    const std::vector<WrenfoldInfoClientOptions>& module_options) {
  WrenfoldInfoClientOptions combined;
  for (const WrenfoldInfoClientOptions& options : module_options) {
    // Copied even when this module's value is also unset; a later module can still decide.
    if (combined.wrenfold_handler_behavior == kUnset) {
      combined.wrenfold_handler_behavior = options.wrenfold_handler_behavior;
    }
    if (combined.system_crash_reporter_forwarding == kUnset) {
      combined.system_crash_reporter_forwarding =
          options.system_crash_reporter_forwarding;
    }
    // Both the gather option and the cap are taken from the same module. For example, if module A
    // leaves gather unset and module B sets it to kEnabled with cap 4096, the result is kEnabled
    // with 4096, and A's cap is never used.
    if (combined.gather_indirectly_referenced_memory == kUnset &&
        options.gather_indirectly_referenced_memory != kUnset) {
      // The cap belongs to the module that decides.
      combined.gather_indirectly_referenced_memory =
          options.gather_indirectly_referenced_memory;
      combined.indirectly_referenced_memory_cap =
          options.indirectly_referenced_memory_cap;
    }
    if (combined.wrenfold_handler_behavior != kUnset &&
        combined.system_crash_reporter_forwarding != kUnset &&
        combined.gather_indirectly_referenced_memory != kUnset) {
      // Once all three options are decided, no later module can change any of them, so the loop
      // stops.
      break;
    }
  }
  // Not combined: stack capture is never limited for a live process.
  combined.limit_stack_capture_to_sp = kUnset;
  return combined;
}

uint32_t* ProcessSnapshotLinux::MemoryCaptureBudget() {
  // The pointer is into options_, so thread and exception snapshots lower one shared counter.
  // GetWrenfoldOptions later reports what is left, and a null budget means no memory around
  // registers is captured.
  return options_.gather_indirectly_referenced_memory == kEnabled
             ? &options_.indirectly_referenced_memory_cap
             : nullptr;
}

void ProcessSnapshotLinux::InitializeThreads() {
  for (const ProcessReaderLinux::Thread& reader_thread :
       process_reader_.Threads()) {
    auto thread = std::make_unique<internal::ThreadSnapshotLinux>();
    uint32_t* const budget = MemoryCaptureBudget();
    // Spent is the value before minus the value after. For example, with a cap of 1000, a thread
    // that captures 600 bytes leaves 400, and 600 is recorded under its tid. Threads are served in
    // reader order, so the first one can take the whole budget.
    const uint32_t budget_before = budget ? *budget : 0;
    if (thread->Initialize(&process_reader_, reader_thread, budget)) {
      if (budget) {
        memory_capture_budget_spent_[reader_thread.tid] =
            budget_before - *budget;
      }
      threads_.push_back(std::move(thread));
    }
  }
}

bool ProcessSnapshotLinux::InitializeException(
    LinuxVMAddress exception_info_address,
    pid_t exception_thread_id) {
  DCHECK(initialized_);
  // Must follow a successful Initialize and may be called at most once.
  DCHECK(!exception_);

  ExceptionInformation info;
  // The address is the client's word. One that no readable mapping holds is
  // refused with this one line, before a read would log its own as well.
  const std::vector<CheckedRange<VMAddress, VMSize>> readable =
      process_reader_.GetMemoryMap()->GetReadableRanges(
          CheckedRange<VMAddress, VMSize>(exception_info_address,
                                          sizeof(info)));
  // The record is read only when its readable part comes back as exactly one piece covering all
  // sizeof(info) bytes from the given address.
  const bool mapped = readable.size() == 1 &&
                      readable[0].base() == exception_info_address &&
                      readable[0].size() == sizeof(info);
  if (!mapped ||
      !connection_->Memory()->Read(
          exception_info_address, sizeof(info), &info)) {
    LOG(ERROR) << "Couldn't read exception info";
    return false;
  }
  // A negative ID, such as -1, keeps the thread ID from the record.
  if (exception_thread_id >= 0) {
    info.thread_id = exception_thread_id;
  }

  // For example, if the crashing thread spent 1000 bytes and left 0, the budget becomes 1000 for
  // the exception, and 0 is kept to restore on failure.
  const uint32_t budget_before_refund =
      RefundMemoryCaptureBudget(info.thread_id);
  auto exception = std::make_unique<internal::ExceptionSnapshotLinux>();
  if (!exception->Initialize(&process_reader_,
                             info.siginfo_address,
                             info.context_address,
                             info.thread_id,
                             MemoryCaptureBudget())) {
    // Nothing was captured and the thread keeps its snapshot.
    if (MemoryCaptureBudget()) {
      *MemoryCaptureBudget() = budget_before_refund;
    }
    return false;
  }
  exception_ = std::move(exception);

  // The thread's registers as ptrace sees them are those of its signal
  // handler, possibly on an alternate stack; its stack region is taken
  // from the stack pointer at the signal instead.
  const ProcessReaderLinux::Thread* reader_thread =
      process_reader_.FindThread(info.thread_id);
  // exception_ is already set here, so Exception() returns it even though false is returned.
  if (!reader_thread) {
    LOG(ERROR) << "thread not found " << info.thread_id;
    return false;
  }

  // reader_thread points at const data, so the stack is derived on a copy, and the process
  // reader's own record keeps the handler's stack.
  ProcessReaderLinux::Thread thread = *reader_thread;
  thread.InitializeStackFromSP(&process_reader_,
                               exception_->Context()->StackPointer());

  auto thread_snapshot = std::make_unique<internal::ThreadSnapshotLinux>();
  // With a null budget, the replacement captures no memory around registers; its share went to the
  // exception through the refund.
  if (!thread_snapshot->Initialize(&process_reader_, thread, nullptr)) {
    return false;
  }

  // The snapshot is replaced in place, so thread order is kept. Pointers to the old snapshot from
  // an earlier Threads() call no longer point at a live object.
  for (auto& existing : threads_) {
    if (existing->ThreadID() == static_cast<uint64_t>(info.thread_id)) {
      existing = std::move(thread_snapshot);
      return true;
    }
  }
  LOG(ERROR) << "thread not found " << info.thread_id;
  return false;
}

uint32_t ProcessSnapshotLinux::RefundMemoryCaptureBudget(pid_t tid) {
  uint32_t* const budget = MemoryCaptureBudget();
  // 0 is returned when there is no budget; the caller checks MemoryCaptureBudget again before
  // using the value.
  if (!budget) {
    return 0;
  }
  const uint32_t before = *budget;
  // A thread whose initialization failed, or that was already refunded, has no entry, so nothing
  // is added.
  const auto spent = memory_capture_budget_spent_.find(tid);
  if (spent != memory_capture_budget_spent_.end()) {
    // The budget only ever shrank by what was spent, so this cannot exceed
    // the client's cap.
    *budget += spent->second;
    memory_capture_budget_spent_.erase(spent);
  }
  return before;
}

void ProcessSnapshotLinux::GetWrenfoldOptions(
    WrenfoldInfoClientOptions* options) {
  DCHECK(initialized_);
  *options = options_;
}

pid_t ProcessSnapshotLinux::FindThreadWithStackAddress(
    VMAddress stack_address) const {
  DCHECK(initialized_);
  // Subtracting avoids computing Address + Size. For example, a stack at 0x1000 of size 0x100
  // holds 0x10ff, since 0xff is less than 0x100, but not 0x1100.
  for (const auto& thread : threads_) {
    const MemorySnapshot* stack = thread->Stack();
    // A region of the process's memory map cannot wrap.
    if (stack_address >= stack->Address() &&
        stack_address - stack->Address() < stack->Size()) {
      return static_cast<pid_t>(thread->ThreadID());
    }
  }
  // -1 is returned when no thread's stack holds the address, including when there are no threads.
  return -1;
}

wrenfold::ProcessID ProcessSnapshotLinux::ProcessID() const {
  DCHECK(initialized_);
  return process_reader_.ProcessID();
}

wrenfold::ProcessID ProcessSnapshotLinux::ParentProcessID() const {
  DCHECK(initialized_);
  return process_reader_.ParentProcessID();
}

void ProcessSnapshotLinux::SnapshotTime(timeval* snapshot_time) const {
  DCHECK(initialized_);
  *snapshot_time = snapshot_time_;
}

void ProcessSnapshotLinux::ProcessStartTime(timeval* start_time) const {
  DCHECK(initialized_);
  // If the start time cannot be read, a zero timeval is reported instead of an error.
  if (!process_reader_.StartTime(start_time)) {
    *start_time = timeval{};
  }
}

void ProcessSnapshotLinux::ProcessCPUTimes(timeval* user_time,
                                           timeval* system_time) const {
  DCHECK(initialized_);
  // Both times are zeroed together on failure, even if one of them was written.
  if (!process_reader_.CPUTimes(user_time, system_time)) {
    *user_time = timeval{};
    *system_time = timeval{};
  }
}

void ProcessSnapshotLinux::ReportID(UUID* report_id) const {
  DCHECK(initialized_);
  *report_id = report_id_;
}

void ProcessSnapshotLinux::ClientID(UUID* client_id) const {
  DCHECK(initialized_);
  *client_id = client_id_;
}

const std::map<std::string, std::string>&
ProcessSnapshotLinux::AnnotationsSimpleMap() const {
  DCHECK(initialized_);
  return annotations_simple_map_;
}

const SystemSnapshot* ProcessSnapshotLinux::System() const {
  DCHECK(initialized_);
  return &system_;
}

std::vector<const ModuleSnapshot*> ProcessSnapshotLinux::Modules() const {
  DCHECK(initialized_);
  std::vector<const ModuleSnapshot*> modules;
  modules.reserve(modules_.size());
  for (const auto& module : modules_) {
    modules.push_back(module.get());
  }
  return modules;
}

std::vector<UnloadedModuleSnapshot> ProcessSnapshotLinux::UnloadedModules()
    const {
  DCHECK(initialized_);
  // Unloaded modules are never reported for this process, so the list is always empty.
  return {};
}

// The pointers are owned by threads_ and stay valid only until InitializeException replaces the
// crashing thread's entry or this object is destroyed.
std::vector<const ThreadSnapshot*> ProcessSnapshotLinux::Threads() const {
  DCHECK(initialized_);
  std::vector<const ThreadSnapshot*> threads;
  threads.reserve(threads_.size());
  for (const auto& thread : threads_) {
    threads.push_back(thread.get());
  }
  return threads;
}

const ExceptionSnapshot* ProcessSnapshotLinux::Exception() const {
  DCHECK(initialized_);
  return exception_.get();
}

std::vector<const MemoryMapRegionSnapshot*> ProcessSnapshotLinux::MemoryMap()
    const {
  DCHECK(initialized_);
  // The memory map, handles and extra memory are always returned empty here.
  return {};
}

std::vector<HandleSnapshot> ProcessSnapshotLinux::Handles() const {
  DCHECK(initialized_);
  return {};
}

std::vector<const MemorySnapshot*> ProcessSnapshotLinux::ExtraMemory() const {
  DCHECK(initialized_);
  return {};
}

const ProcessMemory* ProcessSnapshotLinux::Memory() const {
  DCHECK(initialized_);
  // The memory is read through the live connection, so it must still be attached when this is
  // used.
  return connection_->Memory();
}

}  // namespace wrenfold
