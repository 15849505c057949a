// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_thread_writer.h"

#include <limits>

#include "base/logging.h"
#include "minidump_writer/minidump_context_writer.h"
#include "minidump_writer/minidump_memory_writer.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/thread_snapshot.h"
#include "util/file/file_writer.h"

namespace wrenfold {

// Value-initializing thread_ zeroes every MINIDUMP_THREAD field, so a thread without a stack keeps
// an all-zero Stack descriptor; Freeze registers that descriptor only when a stack writer exists.
MinidumpThreadWriter::MinidumpThreadWriter()
    : thread_(), stack_(), context_() {}

MinidumpThreadWriter::~MinidumpThreadWriter() {}

void MinidumpThreadWriter::InitializeFromSnapshot(
    const ThreadSnapshot* thread_snapshot,
    const MinidumpThreadIDMap* thread_id_map) {
  // Call this once, while the writer is still mutable and before any SetStack or SetContext,
  // because it attaches both itself.
  DCHECK_EQ(state(), kStateMutable);
  DCHECK(!stack_);
  DCHECK(!context_);

  uint32_t thread_id;
  // The raw snapshot ID is replaced by the value the list stored in |thread_id_map|, so threads,
  // the exception and thread names agree on IDs.
  const bool mapped = MapMinidumpThreadID(
      *thread_id_map, thread_snapshot->ThreadID(), &thread_id);
  DCHECK(mapped);
  SetThreadID(thread_id);

  thread_.SuspendCount = static_cast<uint32_t>(thread_snapshot->SuspendCount());
  // No priority class is taken from the snapshot; the field is always written as zero.
  thread_.PriorityClass = 0;
  thread_.Priority = static_cast<uint32_t>(thread_snapshot->Priority());
  thread_.Teb = thread_snapshot->ThreadSpecificDataAddress();

  const MemorySnapshot* stack_snapshot = thread_snapshot->Stack();
  // A missing or zero-length stack gets no writer, so the descriptor stays zero and AddThread has
  // nothing to pass to the memory list.
  if (stack_snapshot && stack_snapshot->Size() > 0) {
    SetStack(std::make_unique<SnapshotMinidumpMemoryWriter>(stack_snapshot));
  }

  SetContext(MinidumpContextWriter::CreateFromSnapshot(
      thread_snapshot->Context()));
}

void MinidumpThreadWriter::SetStack(
    std::unique_ptr<SnapshotMinidumpMemoryWriter> stack) {
  DCHECK_EQ(state(), kStateMutable);
  stack_ = std::move(stack);
}

void MinidumpThreadWriter::SetContext(
    std::unique_ptr<MinidumpContextWriter> context) {
  DCHECK_EQ(state(), kStateMutable);
  context_ = std::move(context);
}

// Failing the CHECK is fatal: a thread must have a context. Registering the descriptors lets
// layout fill their RVA and size once the children are placed, which is why MinidumpThread() is
// meaningful only after layout.
bool MinidumpThreadWriter::Freeze() {
  CHECK(context_);
  if (!MinidumpWritable::Freeze())
    return false;
  if (stack_)
    stack_->RegisterMemoryDescriptor(&thread_.Stack);
  context_->RegisterLocationDescriptor(&thread_.ThreadContext);
  return true;
}

// The list's WriteObject copies thread_ into its own record array, so this object takes no bytes
// of its own; only its children are placed.
size_t MinidumpThreadWriter::SizeOfObject() {
  // The record is written by the list.
  return 0;
}

// The stack is placed before the context. Across threads this puts contexts in thread order, as
// the test checks.
std::vector<internal::MinidumpWritable*> MinidumpThreadWriter::Children() {
  std::vector<MinidumpWritable*> children;
  if (stack_)
    children.push_back(stack_.get());
  children.push_back(context_.get());
  return children;
}

bool MinidumpThreadWriter::WriteObject(FileWriterInterface* /* file_writer */) {
  return true;
}

MinidumpThreadListWriter::MinidumpThreadListWriter()
    : threads_(), memory_list_writer_(nullptr), thread_list_base_() {}

MinidumpThreadListWriter::~MinidumpThreadListWriter() {}

// Stacks reach the memory list only inside AddThread, so threads added before this call would
// never have their stacks listed.
void MinidumpThreadListWriter::SetMemoryListWriter(
    MinidumpMemoryListWriter* memory_list_writer) {
  DCHECK_EQ(state(), kStateMutable);
  DCHECK(threads_.empty());
  memory_list_writer_ = memory_list_writer;
}

void MinidumpThreadListWriter::InitializeFromSnapshot(
    const std::vector<const ThreadSnapshot*>& thread_snapshots,
    MinidumpThreadIDMap* thread_id_map) {
  DCHECK_EQ(state(), kStateMutable);
  DCHECK(threads_.empty());

  // The map must hold every thread before any writer is initialized, because each writer looks its
  // own ID up in it.
  BuildMinidumpThreadIDMap(thread_snapshots, thread_id_map);

  for (const ThreadSnapshot* thread_snapshot : thread_snapshots) {
    auto thread = std::make_unique<MinidumpThreadWriter>();
    thread->InitializeFromSnapshot(thread_snapshot, thread_id_map);
    AddThread(std::move(thread));
  }

  // Extra memory is listed after every stack.
  if (memory_list_writer_) {
    // A second pass, not the first loop, puts every stack in the memory list ahead of every
    // thread's extra memory.
    for (const ThreadSnapshot* thread_snapshot : thread_snapshots)
      memory_list_writer_->AddFromSnapshot(thread_snapshot->ExtraMemory());
  }
}

void MinidumpThreadListWriter::AddThread(
    std::unique_ptr<MinidumpThreadWriter> thread) {
  DCHECK_EQ(state(), kStateMutable);
  // The memory list gets a non-owned pointer to the same stack writer, so its entry and the
  // thread's Stack descriptor describe the same placed bytes. Ownership stays with the thread
  // writer.
  if (memory_list_writer_ && thread->Stack())
    memory_list_writer_->AddNonOwnedMemory(thread->Stack());
  threads_.push_back(std::move(thread));
}

MinidumpStreamType MinidumpThreadListWriter::StreamType() const {
  return kMinidumpStreamTypeThreadList;
}

bool MinidumpThreadListWriter::Freeze() {
  if (!MinidumpStreamWriter::Freeze())
    return false;
  const size_t thread_count = threads_.size();
  // StoreCount's result decides whether freezing succeeds; the count ends up in the header's
  // NumberOfThreads.
  return StoreCount(thread_count, "thread_count",
                    &thread_list_base_.NumberOfThreads);
}

size_t MinidumpThreadListWriter::SizeOfObject() {
  // Header plus one fixed-size record per thread; the test expects 4 + 2 * sizeof(MINIDUMP_THREAD)
  // for two threads.
  return sizeof(thread_list_base_) + threads_.size() * sizeof(MINIDUMP_THREAD);
}

std::vector<internal::MinidumpWritable*> MinidumpThreadListWriter::Children() {
  return OwnedChildren(threads_);
}

// The header and each thread's record go out in one vectored write. The records are read here,
// after layout has filled their descriptors.
bool MinidumpThreadListWriter::WriteObject(FileWriterInterface* file_writer) {
  std::vector<WritableIoVec> iovecs;
  iovecs.push_back({&thread_list_base_, sizeof(thread_list_base_)});
  for (const auto& thread : threads_)
    iovecs.push_back({thread->MinidumpThread(), sizeof(MINIDUMP_THREAD)});
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace wrenfold
