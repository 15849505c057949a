// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_THREAD_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_THREAD_WRITER_H_

#include <stddef.h>

#include <memory>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_stream_writer.h"
#include "minidump_writer/minidump_thread_id_map.h"
#include "minidump_writer/minidump_writable.h"

namespace wrenfold {

class MinidumpContextWriter;
class MinidumpMemoryListWriter;
class SnapshotMinidumpMemoryWriter;
class ThreadSnapshot;

// One MINIDUMP_THREAD. Its record is written by the thread list; the object
// places the thread's context record and stack contents.
class MinidumpThreadWriter final : public internal::MinidumpWritable {
 public:
  MinidumpThreadWriter();
  MinidumpThreadWriter(const MinidumpThreadWriter&) = delete;
  MinidumpThreadWriter& operator=(const MinidumpThreadWriter&) = delete;
  ~MinidumpThreadWriter() override;

  // |thread_snapshot| and its stack must outlive the writer.
  void InitializeFromSnapshot(const ThreadSnapshot* thread_snapshot,
                              const MinidumpThreadIDMap* thread_id_map);

  // Valid after layout.
  const MINIDUMP_THREAD* MinidumpThread() const { return &thread_; }

  SnapshotMinidumpMemoryWriter* Stack() const { return stack_.get(); }

  void SetStack(std::unique_ptr<SnapshotMinidumpMemoryWriter> stack);
  void SetContext(std::unique_ptr<MinidumpContextWriter> context);

  void SetThreadID(uint32_t thread_id) { thread_.ThreadId = thread_id; }

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  MINIDUMP_THREAD thread_;
  std::unique_ptr<SnapshotMinidumpMemoryWriter> stack_;
  std::unique_ptr<MinidumpContextWriter> context_;
};

// The thread list stream.
class MinidumpThreadListWriter final : public internal::MinidumpStreamWriter {
 public:
  MinidumpThreadListWriter();
  MinidumpThreadListWriter(const MinidumpThreadListWriter&) = delete;
  MinidumpThreadListWriter& operator=(const MinidumpThreadListWriter&) = delete;
  ~MinidumpThreadListWriter() override;

  // Threads' stacks and extra memory go to |memory_list_writer| (not
  // owned), which must be set before threads are added.
  void SetMemoryListWriter(MinidumpMemoryListWriter* memory_list_writer);

  // Fills |thread_id_map| and adds one writer per thread.
  void InitializeFromSnapshot(
      const std::vector<const ThreadSnapshot*>& thread_snapshots,
      MinidumpThreadIDMap* thread_id_map);

  void AddThread(std::unique_ptr<MinidumpThreadWriter> thread);

  MinidumpStreamType StreamType() const override;

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  std::vector<std::unique_ptr<MinidumpThreadWriter>> threads_;
  MinidumpMemoryListWriter* memory_list_writer_;  // weak
  MINIDUMP_THREAD_LIST thread_list_base_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_THREAD_WRITER_H_
