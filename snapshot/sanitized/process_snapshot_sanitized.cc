// Copyright 2026 The Wrenfold Authors

#include "snapshot/sanitized/process_snapshot_sanitized.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "base/logging.h"
#include "snapshot/cpu_context.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/thread_snapshot.h"

namespace wrenfold {

// Constructs an empty view. Initialize must be called and return true before any ProcessSnapshot
// method is used, since each of them DCHECKs initialized_.
ProcessSnapshotSanitized::ProcessSnapshotSanitized()
    : modules_(),
      threads_(),
      exception_(),
      address_ranges_(),
      snapshot_(nullptr),
      process_memory_(),
      allowed_annotations_(),
      allowed_memory_ranges_(),
      sanitize_stacks_(false),
      initialized_(false) {}

ProcessSnapshotSanitized::~ProcessSnapshotSanitized() = default;

bool ProcessSnapshotSanitized::Initialize(
    const ProcessSnapshot* snapshot,
    std::unique_ptr<const std::vector<std::string>> allowed_annotations,
    std::unique_ptr<const std::vector<std::pair<VMAddress, VMAddress>>>
        allowed_memory_ranges,
    VMAddress target_module_address,
    bool sanitize_stacks) {
  // Initialize runs once per object: the wrapper vectors and the range set are appended to, never
  // cleared.
  DCHECK(!initialized_);
  snapshot_ = snapshot;
  // The lists are owned here, so the raw pointers later handed to the module wrappers and to
  // process_memory_ stay valid as long as this object lives.
  allowed_annotations_ = std::move(allowed_annotations);
  allowed_memory_ranges_ = std::move(allowed_memory_ranges);
  sanitize_stacks_ = sanitize_stacks;

  // The check runs before any wrapper is built, so a refused crash returns false with nothing
  // built and initialized_ still false. A zero address skips the check.
  if (target_module_address && !CrashInvolvesModule(target_module_address))
    return false;

  // With no list, no module wrappers are made and Modules() returns the wrapped modules as they
  // are.
  if (allowed_annotations_) {
    for (const ModuleSnapshot* module : snapshot_->Modules()) {
      modules_.push_back(std::make_unique<internal::ModuleSnapshotSanitized>(
          module, allowed_annotations_.get()));
    }
  }

  // All module images go in before any stack, and every range goes into the one set owned by this
  // object. Each thread wrapper keeps that set's address, which stays fixed because the class
  // cannot be copied.
  if (sanitize_stacks_) {
    for (const ModuleSnapshot* module : snapshot_->Modules())
      address_ranges_.Insert(module->Address(), module->Size());
    // The threads share the one set, so a word in one thread's stack may
    // point into any thread's stack, also one inserted after it.
    for (const ThreadSnapshot* thread : snapshot_->Threads()) {
      if (const MemorySnapshot* stack = thread->Stack())
        address_ranges_.Insert(stack->Address(), stack->Size());
      threads_.push_back(std::make_unique<internal::ThreadSnapshotSanitized>(
          thread, &address_ranges_));
    }
  }

  // Initialized even when no ranges were given: a null list then refuses every direct read made
  // through Memory().
  process_memory_.Initialize(snapshot_->Memory(), allowed_memory_ranges_.get());
  // If the wrapped snapshot has no exception, exception_ stays null and Exception() returns null.
  if (const ExceptionSnapshot* exception = snapshot_->Exception()) {
    exception_ = std::make_unique<internal::ExceptionSnapshotSanitized>(
        exception, &process_memory_);
  }

  initialized_ = true;
  return true;
}

bool ProcessSnapshotSanitized::CrashInvolvesModule(
    VMAddress target_address) const {
  const ExceptionSnapshot* const exception = snapshot_->Exception();
  const ThreadSnapshot* exception_thread = nullptr;
  // The exception thread is the wrapped thread whose ID equals the exception's. Without an
  // exception or a match, nothing can be checked and the view is refused.
  if (exception) {
    for (const ThreadSnapshot* thread : snapshot_->Threads()) {
      if (thread->ThreadID() == exception->ThreadID()) {
        exception_thread = thread;
        break;
      }
    }
  }
  if (!exception_thread) {
    LOG(ERROR) << "no exception thread to check the target module against";
    return false;
  }

  const ModuleSnapshot* module = nullptr;
  for (const ModuleSnapshot* candidate : snapshot_->Modules()) {
    // The test is a distance from the module start, so Address() + Size() is never formed. For app
    // at 0x400000 with size 0x10000, 0x40ffff lies in it and 0x410000 does not. The first
    // containing module wins.
    if (target_address >= candidate->Address() &&
        target_address - candidate->Address() < candidate->Size()) {
      module = candidate;
      break;
    }
  }
  if (!module) {
    LOG(ERROR) << "no module at target address 0x" << std::hex
               << target_address;
    return false;
  }
  const uint64_t low = module->Address();
  const uint64_t size = module->Size();
  // The same distance test is reused for the instruction pointer and for every stack word.
  auto in_module = [low, size](uint64_t address) {
    return address >= low && address - low < size;
  };

  const CPUContext* const context = exception->Context();
  if (in_module(context->InstructionPointer()))
    return true;

  // Otherwise a return address (or a pointer to the module's data) at or
  // above the stack pointer: the module is one of the crashing callers.
  std::vector<uint8_t> stack;
  const MemorySnapshot* const stack_memory = exception_thread->Stack();
  if (stack_memory && ReadMemorySnapshotBytes(*stack_memory, &stack)) {
    // Words are 8 bytes for a 64-bit context and 4 bytes otherwise.
    const uint64_t word_size = context->Is64Bit() ? 8 : 4;
    const uint64_t stack_base = stack_memory->Address();
    const uint64_t stack_pointer = context->StackPointer();
    // Aligned upward; a pointer below the captured stack starts the scan at
    // the stack's first aligned word.
    uint64_t first = std::max(stack_pointer, stack_base);
    // Example: with the stack at 0x7ffd00000000 and sp 3 bytes into it, first becomes base + 8,
    // the next 8-byte boundary. The bound keeps the addition from wrapping near the top of the
    // address space.
    if (first % word_size != 0 && first <= UINT64_MAX - word_size)
      first += word_size - first % word_size;
    // An sp at or past the captured end scans nothing and falls through to the refusal. For
    // example, sp at base + 16 with a 16-byte stack scans no words.
    if (first - stack_base < stack.size()) {
      for (uint64_t offset = first - stack_base;
           stack.size() - offset >= word_size; offset += word_size) {
        uint64_t word = 0;  // little-endian: a 32-bit word fills the low half
        memcpy(&word, stack.data() + offset, word_size);
        // Each word is tested after StripPACBits, and the first match ends the scan.
        if (in_module(StripPACBits(word)))
          return true;
      }
    }
  }

  // Reached when neither the instruction pointer nor any scanned word lies in the module,
  // including when the stack could not be read.
  LOG(INFO) << "the crash does not involve the target module " << module->Name()
            << ", not dumping";
  return false;
}

wrenfold::ProcessID ProcessSnapshotSanitized::ProcessID() const {
  DCHECK(initialized_);
  return snapshot_->ProcessID();
}

wrenfold::ProcessID ProcessSnapshotSanitized::ParentProcessID() const {
  DCHECK(initialized_);
  return snapshot_->ParentProcessID();
}

void ProcessSnapshotSanitized::SnapshotTime(timeval* snapshot_time) const {
  DCHECK(initialized_);
  snapshot_->SnapshotTime(snapshot_time);
}

void ProcessSnapshotSanitized::ProcessStartTime(timeval* start_time) const {
  DCHECK(initialized_);
  snapshot_->ProcessStartTime(start_time);
}

void ProcessSnapshotSanitized::ProcessCPUTimes(timeval* user_time,
                                               timeval* system_time) const {
  DCHECK(initialized_);
  snapshot_->ProcessCPUTimes(user_time, system_time);
}

void ProcessSnapshotSanitized::ReportID(UUID* report_id) const {
  DCHECK(initialized_);
  snapshot_->ReportID(report_id);
}

void ProcessSnapshotSanitized::ClientID(UUID* client_id) const {
  DCHECK(initialized_);
  snapshot_->ClientID(client_id);
}

const std::map<std::string, std::string>&
ProcessSnapshotSanitized::AnnotationsSimpleMap() const {
  DCHECK(initialized_);
  return snapshot_->AnnotationsSimpleMap();
}

const SystemSnapshot* ProcessSnapshotSanitized::System() const {
  DCHECK(initialized_);
  return snapshot_->System();
}

// Builds a new vector of pointers to the wrappers owned by modules_, in the wrapped snapshot's
// order. The pointers stay valid while this view lives.
std::vector<const ModuleSnapshot*> ProcessSnapshotSanitized::Modules() const {
  DCHECK(initialized_);
  if (!allowed_annotations_)
    return snapshot_->Modules();
  std::vector<const ModuleSnapshot*> modules;
  modules.reserve(modules_.size());
  for (const auto& module : modules_)
    modules.push_back(module.get());
  return modules;
}

std::vector<UnloadedModuleSnapshot> ProcessSnapshotSanitized::UnloadedModules()
    const {
  DCHECK(initialized_);
  return snapshot_->UnloadedModules();
}

// Threads follow the same rule: without stack sanitization the wrapped threads and their stacks
// are returned unchanged.
std::vector<const ThreadSnapshot*> ProcessSnapshotSanitized::Threads() const {
  DCHECK(initialized_);
  if (!sanitize_stacks_)
    return snapshot_->Threads();
  std::vector<const ThreadSnapshot*> threads;
  threads.reserve(threads_.size());
  for (const auto& thread : threads_)
    threads.push_back(thread.get());
  return threads;
}

// Never the wrapped exception: either the wrapper built in Initialize or null.
const ExceptionSnapshot* ProcessSnapshotSanitized::Exception() const {
  DCHECK(initialized_);
  return exception_.get();
}

std::vector<const MemoryMapRegionSnapshot*>
ProcessSnapshotSanitized::MemoryMap() const {
  DCHECK(initialized_);
  return snapshot_->MemoryMap();
}

std::vector<HandleSnapshot> ProcessSnapshotSanitized::Handles() const {
  DCHECK(initialized_);
  return snapshot_->Handles();
}

// Returned as the wrapped snapshot gives it, as are MemoryMap() and Handles().
std::vector<const MemorySnapshot*> ProcessSnapshotSanitized::ExtraMemory()
    const {
  DCHECK(initialized_);
  return snapshot_->ExtraMemory();
}

// Always the filtering reader, never the wrapped snapshot's own Memory().
const ProcessMemory* ProcessSnapshotSanitized::Memory() const {
  DCHECK(initialized_);
  return &process_memory_;
}

}  // namespace wrenfold
