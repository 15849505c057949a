// Copyright 2026 The Wrenfold Authors

#include "snapshot/minidump/thread_snapshot_minidump.h"

#include "base/logging.h"

namespace wrenfold {
namespace internal {

ThreadSnapshotMinidump::ThreadSnapshotMinidump()
    : minidump_thread_(), thread_name_(), context_(), stack_() {}

ThreadSnapshotMinidump::~ThreadSnapshotMinidump() = default;

// Steps run in order and return false at the first failure: the record must be read first because
// the context and stack locations come from it. A failed call can leave earlier fields filled, so
// the object is only usable after it returns true.
bool ThreadSnapshotMinidump::Initialize(MinidumpFileView* view,
                                        uint64_t offset,
                                        CPUArchitecture arch,
                                        const std::map<uint32_t, std::string>& names) {
  if (!view->ReadRecordAt(offset, &minidump_thread_)) {
    return false;
  }
  std::vector<uint8_t> context;
  if (!view->ReadLocation(minidump_thread_.ThreadContext, &context)) {
    return false;
  }
  // The raw context bytes are converted for |arch|. Only this failure is logged here, with the
  // thread ID read from the record.
  if (!context_.Initialize(arch, context)) {
    LOG(ERROR) << "thread " << minidump_thread_.ThreadId
               << " has an unusable context record";
    return false;
  }
  if (!stack_.Initialize(view, minidump_thread_.Stack)) {
    return false;
  }
  // A missing entry is not an error, and thread_name_ then keeps its default empty value.
  const auto name = names.find(minidump_thread_.ThreadId);
  if (name != names.end()) {
    thread_name_ = name->second;
  }
  return true;
}

const CPUContext* ThreadSnapshotMinidump::Context() const {
  return context_.Get();
}

const MemorySnapshot* ThreadSnapshotMinidump::Stack() const {
  return &stack_;
}

uint64_t ThreadSnapshotMinidump::ThreadID() const {
  return minidump_thread_.ThreadId;
}

std::string ThreadSnapshotMinidump::ThreadName() const {
  return thread_name_;
}

int ThreadSnapshotMinidump::SuspendCount() const {
  return static_cast<int>(minidump_thread_.SuspendCount);
}

int ThreadSnapshotMinidump::Priority() const {
  return static_cast<int>(minidump_thread_.Priority);
}

uint64_t ThreadSnapshotMinidump::ThreadSpecificDataAddress() const {
  return minidump_thread_.Teb;
}

// Always empty: only the stack and context are taken from the thread record.
std::vector<const MemorySnapshot*> ThreadSnapshotMinidump::ExtraMemory()
    const {
  return {};
}

}  // namespace internal
}  // namespace wrenfold
