// Copyright 2026 The Wrenfold Authors

#include "snapshot/linux/thread_snapshot_linux.h"

#include <sched.h>
#include <string.h>

#include "base/logging.h"
#include "snapshot/linux/capture_memory_delegate_linux.h"
#include "snapshot/linux/cpu_context_linux.h"

namespace wrenfold {
namespace internal {

// thread_id_ and priority_ start at -1 and initialized_ at false, so each accessor's DCHECK
// catches use before Initialize.
ThreadSnapshotLinux::ThreadSnapshotLinux()
    : context_(),
      stack_(),
      thread_specific_data_address_(0),
      thread_name_(),
      thread_id_(-1),
      priority_(-1),
      pointed_to_memory_(),
      initialized_(false) {
  // Initialize fills only one union member; zeroing keeps the other bytes defined.
  memset(&context_union_, 0, sizeof(context_union_));
}

ThreadSnapshotLinux::~ThreadSnapshotLinux() = default;

bool ThreadSnapshotLinux::Initialize(
    ProcessReaderLinux* process_reader,
    const ProcessReaderLinux::Thread& thread,
    uint32_t* gather_indirectly_referenced_memory_bytes_remaining) {
  // Initialize may be called only once per object.
  DCHECK(!initialized_);

  // The reader's bitness picks which union member is filled and which pointer in context_ refers
  // to it; since context_ points into this object, copying is deleted.
  if (process_reader->Is64Bit()) {
    context_.architecture = kCPUArchitectureX86_64;
    context_.x86_64 = &context_union_.x86_64;
    InitializeCPUContextX86_64(thread.thread_info.thread_context.t64,
                               thread.thread_info.float_context.f64,
                               context_.x86_64);
  } else {
    context_.architecture = kCPUArchitectureX86;
    context_.x86 = &context_union_.x86;
    InitializeCPUContextX86(thread.thread_info.thread_context.t32,
                            thread.thread_info.float_context.f32,
                            context_.x86);
  }

  // The stack snapshot covers the region the reader chose for this thread.
  stack_.Initialize(process_reader->Memory(),
                    thread.stack_region_address,
                    thread.stack_region_size);

  thread_specific_data_address_ =
      thread.thread_info.thread_specific_data_address;
  thread_name_ = thread.name;
  thread_id_ = thread.tid;
  // Without scheduling values the priority is -1, which ComputeThreadPriority never returns
  // because its top byte is always 0.
  priority_ = thread.have_priorities
                  ? ComputeThreadPriority(thread.static_priority,
                                          thread.sched_policy,
                                          thread.nice_value)
                  : -1;

  // The delegate appends to pointed_to_memory_ and lowers the budget as it goes; with a null
  // budget it takes nothing, so ExtraMemory stays empty.
  CaptureMemoryDelegateLinux capture_memory_delegate(
      process_reader,
      &thread,
      &pointed_to_memory_,
      gather_indirectly_referenced_memory_bytes_remaining);
  CaptureMemory::PointedToByContext(context_, &capture_memory_delegate);

  initialized_ = true;
  return true;
}

// static
int ThreadSnapshotLinux::ComputeThreadPriority(int static_priority,
                                               int sched_policy,
                                               int nice_value) {
  LinuxPriority priority;
  // Maps nice -20 ... 19 to 40 ... 1, so nice 0 gives 20 (0x14); a byte of 0 then marks an
  // out-of-range value.
  if (nice_value >= -20 && nice_value <= 19) {
    priority.nice_value = static_cast<uint8_t>(20 - nice_value);
  } else {
    LOG(WARNING) << "invalid nice value " << nice_value;
    priority.nice_value = 0;
  }

  // An unknown policy still gives a number, with policy byte 0 (kUnknown).
  switch (sched_policy) {
    case SCHED_OTHER:
      priority.policy = static_cast<uint8_t>(Policy::kOther);
      break;
    case SCHED_FIFO:
      priority.policy = static_cast<uint8_t>(Policy::kFIFO);
      break;
    case SCHED_RR:
      priority.policy = static_cast<uint8_t>(Policy::kRR);
      break;
    case SCHED_BATCH:
      priority.policy = static_cast<uint8_t>(Policy::kBatch);
      break;
    case SCHED_IDLE:
      priority.policy = static_cast<uint8_t>(Policy::kIdle);
      break;
    default:
      priority.policy = static_cast<uint8_t>(Policy::kUnknown);
      LOG(WARNING) << "Unknown scheduling policy " << sched_policy;
      break;
  }

  // An out-of-range value is logged but still stored cut to 8 bits: 511 (0x1ff) and -1 both give
  // 0xff.
  if (static_priority < 0 || static_priority > 99) {
    LOG(WARNING) << "invalid static priority " << static_priority;
  }
  priority.static_priority = static_cast<uint8_t>(static_priority);
  priority.unused = 0;

  // Byte 0 is the lowest: assembled explicitly rather than by reinterpreting
  // the struct, so the number does not depend on the host's byte order.
  const uint32_t bits = static_cast<uint32_t>(priority.nice_value) |
                        static_cast<uint32_t>(priority.policy) << 8 |
                        static_cast<uint32_t>(priority.static_priority) << 16 |
                        static_cast<uint32_t>(priority.unused) << 24;
  // For SCHED_FIFO, static priority 99 and nice -20 the bytes are 0x28, 0x05, 0x63, 0, giving
  // 0x630528; with byte 3 always 0 the result is never negative.
  return static_cast<int>(bits);
}

const CPUContext* ThreadSnapshotLinux::Context() const {
  DCHECK(initialized_);
  return &context_;
}

const MemorySnapshot* ThreadSnapshotLinux::Stack() const {
  DCHECK(initialized_);
  return &stack_;
}

uint64_t ThreadSnapshotLinux::ThreadID() const {
  DCHECK(initialized_);
  return static_cast<uint64_t>(thread_id_);
}

std::string ThreadSnapshotLinux::ThreadName() const {
  DCHECK(initialized_);
  return thread_name_;
}

int ThreadSnapshotLinux::SuspendCount() const {
  DCHECK(initialized_);
  // No suspend count is tracked, so 0 is reported for every thread.
  return 0;
}

int ThreadSnapshotLinux::Priority() const {
  DCHECK(initialized_);
  return priority_;
}

uint64_t ThreadSnapshotLinux::ThreadSpecificDataAddress() const {
  DCHECK(initialized_);
  return thread_specific_data_address_;
}

// The pointers stay owned by pointed_to_memory_ and are valid only as long as this snapshot.
std::vector<const MemorySnapshot*> ThreadSnapshotLinux::ExtraMemory() const {
  DCHECK(initialized_);
  std::vector<const MemorySnapshot*> memory;
  memory.reserve(pointed_to_memory_.size());
  for (const auto& snapshot : pointed_to_memory_) {
    memory.push_back(snapshot.get());
  }
  return memory;
}

}  // namespace internal
}  // namespace wrenfold
