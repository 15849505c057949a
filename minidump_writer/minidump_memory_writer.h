// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_MEMORY_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_MEMORY_WRITER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_stream_writer.h"
#include "minidump_writer/minidump_writable.h"
#include "snapshot/memory_snapshot.h"

namespace wrenfold {

// The bytes of one captured memory range. They are read from the snapshot
// only while the file is written, never held in the tree, and placed after
// all structural data (late phase).
class SnapshotMinidumpMemoryWriter : public internal::MinidumpWritable,
                                     public MemorySnapshot::Delegate {
 public:
  // |memory_snapshot| must outlive the writer.
  explicit SnapshotMinidumpMemoryWriter(const MemorySnapshot* memory_snapshot);
  SnapshotMinidumpMemoryWriter(const SnapshotMinidumpMemoryWriter&) = delete;
  SnapshotMinidumpMemoryWriter& operator=(const SnapshotMinidumpMemoryWriter&) =
      delete;
  ~SnapshotMinidumpMemoryWriter() override;

  // |memory_descriptor| (in another record) receives this range's address,
  // size and offset.
  void RegisterMemoryDescriptor(MINIDUMP_MEMORY_DESCRIPTOR* memory_descriptor);

  // The writer's own descriptor, as listed by the memory list.
  const MINIDUMP_MEMORY_DESCRIPTOR& MinidumpMemoryDescriptor() const {
    return memory_descriptor_;
  }

  const MemorySnapshot* UnderlyingSnapshot() const { return memory_snapshot_; }

  // MemorySnapshot::Delegate: writes the bytes to the current file writer.
  bool MemorySnapshotDelegateRead(void* data, size_t size) override;

 protected:
  friend class MinidumpMemoryListWriter;

  // Makes the writer write |memory_snapshot| instead (after merging).
  void SetSnapshot(const MemorySnapshot* memory_snapshot);

  bool Freeze() override;
  size_t Alignment() override;
  bool WillWriteAtOffsetImpl(FileOffset offset) override;
  size_t SizeOfObject() override;
  Phase WritePhase() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  MINIDUMP_MEMORY_DESCRIPTOR memory_descriptor_;
  std::vector<MINIDUMP_MEMORY_DESCRIPTOR*> registered_memory_descriptors_;  // weak
  const MemorySnapshot* memory_snapshot_;  // weak
  FileWriterInterface* file_writer_;       // weak, set only while writing
  bool write_failed_;                      // a delegate write failed
};

// The memory list stream: every thread stack (owned by the thread writers)
// and the extra memory ranges, merged where they overlap or touch.
class MinidumpMemoryListWriter final : public internal::MinidumpStreamWriter {
 public:
  MinidumpMemoryListWriter();
  MinidumpMemoryListWriter(const MinidumpMemoryListWriter&) = delete;
  MinidumpMemoryListWriter& operator=(const MinidumpMemoryListWriter&) = delete;
  ~MinidumpMemoryListWriter() override;

  // Adds one owned writer per snapshot, in order. The snapshots must
  // outlive this writer.
  void AddFromSnapshot(const std::vector<const MemorySnapshot*>& memory_snapshots);

  void AddMemory(std::unique_ptr<SnapshotMinidumpMemoryWriter> memory_writer);

  // Lists |memory_writer| without owning or writing it (a thread stack).
  void AddNonOwnedMemory(SnapshotMinidumpMemoryWriter* memory_writer);

  MinidumpStreamType StreamType() const override;

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // Drops owned ranges that overlap or touch a non-owned one, sorts the rest
  // by address, drops empty ones and merges neighbours that overlap or touch.
  void CoalesceOwnedMemory();
  void DropRangesThatOverlapNonOwned();

  std::vector<SnapshotMinidumpMemoryWriter*> non_owned_memory_writers_;  // weak
  std::vector<std::unique_ptr<SnapshotMinidumpMemoryWriter>> children_;
  std::vector<std::unique_ptr<const MemorySnapshot>> snapshots_created_during_merge_;
  std::vector<SnapshotMinidumpMemoryWriter*> all_memory_writers_;  // weak
  MINIDUMP_MEMORY_LIST memory_list_base_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_MEMORY_WRITER_H_
