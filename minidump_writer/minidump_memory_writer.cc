// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_memory_writer.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/logging.h"
#include "util/file/file_writer.h"

namespace wrenfold {

// memory_snapshot_ is not owned. file_writer_ is non-null only while WriteObject runs.
SnapshotMinidumpMemoryWriter::SnapshotMinidumpMemoryWriter(
    const MemorySnapshot* memory_snapshot)
    : memory_descriptor_(),
      registered_memory_descriptors_(),
      memory_snapshot_(memory_snapshot),
      file_writer_(nullptr),
      write_failed_(false) {}

SnapshotMinidumpMemoryWriter::~SnapshotMinidumpMemoryWriter() {}

void SnapshotMinidumpMemoryWriter::RegisterMemoryDescriptor(
    MINIDUMP_MEMORY_DESCRIPTOR* memory_descriptor) {
  // Allowed until frozen. The descriptor's StartOfMemoryRange is filled in WillWriteAtOffsetImpl,
  // and its Memory location is filled through RegisterLocationDescriptor.
  DCHECK_LE(state(), kStateFrozen);
  registered_memory_descriptors_.push_back(memory_descriptor);
  RegisterLocationDescriptor(&memory_descriptor->Memory);
}

void SnapshotMinidumpMemoryWriter::SetSnapshot(
    const MemorySnapshot* memory_snapshot) {
  memory_snapshot_ = memory_snapshot;
}

// Invoked by memory_snapshot_->Read during WriteObject with exactly Size() bytes. A failed write
// sets write_failed_ so that WriteObject can tell a file error apart from unreadable memory.
bool SnapshotMinidumpMemoryWriter::MemorySnapshotDelegateRead(void* data,
                                                              size_t size) {
  DCHECK_EQ(state(), kStateWritable);
  DCHECK_EQ(size, memory_snapshot_->Size());
  if (size == 0)
    return true;
  if (!file_writer_->Write(data, size)) {
    write_failed_ = true;
    return false;
  }
  return true;
}

bool SnapshotMinidumpMemoryWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;
  // Registers the writer's own descriptor, which the memory list later copies through
  // MinidumpMemoryDescriptor.
  RegisterMemoryDescriptor(&memory_descriptor_);
  return true;
}

size_t SnapshotMinidumpMemoryWriter::Alignment() {
  // Memory bytes start on 16-byte file offsets; the tests check Rva % 16 == 0.
  return 16;
}

bool SnapshotMinidumpMemoryWriter::WillWriteAtOffsetImpl(FileOffset offset) {
  // The framework fills each descriptor's location; the address is ours.
  const uint64_t address = memory_snapshot_->Address();
  for (MINIDUMP_MEMORY_DESCRIPTOR* descriptor : registered_memory_descriptors_)
    descriptor->StartOfMemoryRange = address;
  return MinidumpWritable::WillWriteAtOffsetImpl(offset);
}

size_t SnapshotMinidumpMemoryWriter::SizeOfObject() {
  // The size is the snapshot's size whether real bytes or filler are written, so the layout
  // computed earlier stays correct.
  return memory_snapshot_->Size();
}

internal::MinidumpWritable::Phase SnapshotMinidumpMemoryWriter::WritePhase() {
  // Late phase places these bytes after all structural records.
  return kPhaseLate;
}

bool SnapshotMinidumpMemoryWriter::WriteObject(
    FileWriterInterface* file_writer) {
  // file_writer_ is set only for the Read call so that the delegate can reach it. write_failed_ is
  // reset so that a previous write attempt cannot leak into this result.
  file_writer_ = file_writer;
  write_failed_ = false;
  const bool read = memory_snapshot_->Read(this);
  file_writer_ = nullptr;
  if (read)
    return true;
  // The delegate failed to write, so the file itself is failing; filler would not help.
  if (write_failed_)
    return false;

  // The range could not be read. Filler of the same size keeps every later
  // offset valid; its pattern tells a reader the bytes are not real.
  LOG(WARNING) << "memory at 0x" << std::hex << memory_snapshot_->Address()
               << std::dec << " of size " << memory_snapshot_->Size()
               << " unreadable, writing filler";
  // Filler is written in chunks of at most 4096 bytes of 0xfe. For example, 0x2800 bytes are
  // written as 4096, 4096 and 2048 bytes.
  static constexpr size_t kFillerChunk = 4096;
  const std::vector<uint8_t> filler(kFillerChunk, 0xfe);
  size_t remaining = memory_snapshot_->Size();
  while (remaining > 0) {
    const size_t chunk = std::min(remaining, kFillerChunk);
    if (!file_writer->Write(filler.data(), chunk))
      return false;
    remaining -= chunk;
  }
  return true;
}

MinidumpMemoryListWriter::MinidumpMemoryListWriter()
    : non_owned_memory_writers_(),
      children_(),
      snapshots_created_during_merge_(),
      all_memory_writers_(),
      memory_list_base_() {}

MinidumpMemoryListWriter::~MinidumpMemoryListWriter() {}

void MinidumpMemoryListWriter::AddFromSnapshot(
    const std::vector<const MemorySnapshot*>& memory_snapshots) {
  DCHECK_EQ(state(), kStateMutable);
  // Call only while mutable. One owned writer is added per snapshot, in the order given.
  for (const MemorySnapshot* memory_snapshot : memory_snapshots) {
    AddMemory(std::make_unique<SnapshotMinidumpMemoryWriter>(memory_snapshot));
  }
}

void MinidumpMemoryListWriter::AddMemory(
    std::unique_ptr<SnapshotMinidumpMemoryWriter> memory_writer) {
  DCHECK_EQ(state(), kStateMutable);
  children_.push_back(std::move(memory_writer));
}

void MinidumpMemoryListWriter::AddNonOwnedMemory(
    SnapshotMinidumpMemoryWriter* memory_writer) {
  DCHECK_EQ(state(), kStateMutable);
  // Listed in the stream but never returned by Children, so the owner of this writer writes its
  // bytes.
  non_owned_memory_writers_.push_back(memory_writer);
}

MinidumpStreamType MinidumpMemoryListWriter::StreamType() const {
  return kMinidumpStreamTypeMemoryList;
}

void MinidumpMemoryListWriter::DropRangesThatOverlapNonOwned() {
  // DetermineMergedRange with a null output serves as a test for overlapping or touching ranges.
  // With a stack at [0x8000, 0x9000), both [0x8800, +0x10) and [0x7f00, +0x100) are dropped whole.
  // Ranges that are kept keep their relative order.
  std::vector<std::unique_ptr<SnapshotMinidumpMemoryWriter>> kept;
  for (auto& child : children_) {
    bool overlaps = false;
    for (SnapshotMinidumpMemoryWriter* non_owned : non_owned_memory_writers_) {
      if (DetermineMergedRange(child->UnderlyingSnapshot(),
                               non_owned->UnderlyingSnapshot(),
                               nullptr)) {
        overlaps = true;
        break;
      }
    }
    if (!overlaps)
      kept.push_back(std::move(child));
  }
  children_ = std::move(kept);
}

void MinidumpMemoryListWriter::CoalesceOwnedMemory() {
  if (children_.empty())
    return;

  DropRangesThatOverlapNonOwned();

  // Sorts by address, then by size, so ranges that merge become adjacent. Ranges with the same
  // start are ordered shortest first.
  std::sort(children_.begin(),
            children_.end(),
            [](const std::unique_ptr<SnapshotMinidumpMemoryWriter>& a,
               const std::unique_ptr<SnapshotMinidumpMemoryWriter>& b) {
              const MemorySnapshot* sa = a->UnderlyingSnapshot();
              const MemorySnapshot* sb = b->UnderlyingSnapshot();
              if (sa->Address() != sb->Address())
                return sa->Address() < sb->Address();
              return sa->Size() < sb->Size();
            });

  // Ranges of size 0 are removed so that they are never listed or merged.
  children_.erase(
      std::remove_if(children_.begin(),
                     children_.end(),
                     [](const std::unique_ptr<SnapshotMinidumpMemoryWriter>& w) {
                       return w->UnderlyingSnapshot()->Size() == 0;
                     }),
      children_.end());

  std::vector<std::unique_ptr<SnapshotMinidumpMemoryWriter>> merged;
  // Each range is compared only with the last merged one, so chains collapse. For example,
  // [0x1000,+0x100), [0x1100,+0x100), [0x1200,+0x100) and [0x1300,+1) become [0x1000,+0x301).
  for (auto& child : children_) {
    if (!merged.empty()) {
      SnapshotMinidumpMemoryWriter* last = merged.back().get();
      if (DetermineMergedRange(
              last->UnderlyingSnapshot(), child->UnderlyingSnapshot(), nullptr)) {
        std::unique_ptr<const MemorySnapshot> combined(
            last->UnderlyingSnapshot()->MergeWithOtherSnapshot(
                child->UnderlyingSnapshot()));
        if (combined) {
          last->SetSnapshot(combined.get());
          // The combined snapshot is kept alive here because last only points to it. Earlier
          // combined snapshots stay alive here as well.
          snapshots_created_during_merge_.push_back(std::move(combined));
          continue;  // |child| is discarded
        }
        // Not mergeable after all (logged): keep both ranges.
      }
    }
    merged.push_back(std::move(child));
  }
  children_ = std::move(merged);
}

bool MinidumpMemoryListWriter::Freeze() {
  DCHECK_EQ(state(), kStateMutable);

  // Coalescing must finish before the list is frozen, because the descriptor count and Children
  // depend on the final set.
  CoalesceOwnedMemory();

  // Non-owned ranges (the stacks) come first, followed by owned ranges in address order.
  all_memory_writers_ = non_owned_memory_writers_;
  for (const auto& child : children_)
    all_memory_writers_.push_back(child.get());

  if (!MinidumpStreamWriter::Freeze())
    return false;

  const size_t memory_region_count = all_memory_writers_.size();
  CHECK_LE(children_.size(), memory_region_count);
  return StoreCount(memory_region_count, "memory_region_count",
                    &memory_list_base_.NumberOfMemoryRanges);
}

size_t MinidumpMemoryListWriter::SizeOfObject() {
  // The header plus one descriptor per listed range, both non-owned and owned.
  return sizeof(memory_list_base_) +
         all_memory_writers_.size() * sizeof(MINIDUMP_MEMORY_DESCRIPTOR);
}

std::vector<internal::MinidumpWritable*> MinidumpMemoryListWriter::Children() {
  // Only the owned ranges: the stacks are written by their threads.
  return OwnedChildren(children_);
}

bool MinidumpMemoryListWriter::WriteObject(FileWriterInterface* file_writer) {
  // Descriptors are copied at write time, after layout has filled each one's address and location.
  std::vector<MINIDUMP_MEMORY_DESCRIPTOR> descriptors;
  descriptors.reserve(all_memory_writers_.size());
  for (SnapshotMinidumpMemoryWriter* writer : all_memory_writers_)
    descriptors.push_back(writer->MinidumpMemoryDescriptor());

  std::vector<WritableIoVec> iovecs;
  iovecs.push_back({&memory_list_base_, sizeof(memory_list_base_)});
  if (!descriptors.empty()) {
    iovecs.push_back(
        {descriptors.data(), descriptors.size() * sizeof(descriptors[0])});
  }
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace wrenfold
