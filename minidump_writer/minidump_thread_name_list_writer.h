// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_THREAD_NAME_LIST_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_THREAD_NAME_LIST_WRITER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_stream_writer.h"
#include "minidump_writer/minidump_string_writer.h"
#include "minidump_writer/minidump_thread_id_map.h"
#include "minidump_writer/minidump_writable.h"

namespace wrenfold {

class ThreadSnapshot;

// One MINIDUMP_THREAD_NAME. Its record is written by the list; the object
// places the name string.
class MinidumpThreadNameWriter final : public internal::MinidumpWritable {
 public:
  // The ID and the RVA start at zero, with no name.
  MinidumpThreadNameWriter();
  MinidumpThreadNameWriter(const MinidumpThreadNameWriter&) = delete;
  MinidumpThreadNameWriter& operator=(const MinidumpThreadNameWriter&) = delete;
  ~MinidumpThreadNameWriter() override;

  // Looks up the thread's ID in |thread_id_map| and copies the thread's name. Call it only while
  // the writer is mutable.
  void InitializeFromSnapshot(const ThreadSnapshot* thread_snapshot,
                              const MinidumpThreadIDMap& thread_id_map);

  // Stored as given, with no lookup.
  void SetThreadId(uint32_t thread_id) { thread_id_ = thread_id; }
  // Creates the string writer on the first call; later calls replace the text.
  void SetThreadName(const std::string& name);

  uint32_t ThreadId() const { return thread_id_; }

  // Valid after layout.
  RVA64 RvaOfThreadName() const { return rva_of_thread_name_; }

 protected:
  // Gives an unnamed writer an empty name, then registers the name's RVA.
  bool Freeze() override;
  // Returns zero, because the list writes this record.
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // Filled by layout through the registration in Freeze.
  RVA64 rva_of_thread_name_;
  // The 32-bit ID copied into this thread's list entry.
  uint32_t thread_id_;
  // Null until a name is set; Freeze creates an empty one if it is still null.
  std::unique_ptr<internal::MinidumpUTF16StringWriter> name_;
};

// The thread name list stream: one entry per thread, named or not.
class MinidumpThreadNameListWriter final
    : public internal::MinidumpStreamWriter {
 public:
  MinidumpThreadNameListWriter();
  MinidumpThreadNameListWriter(const MinidumpThreadNameListWriter&) = delete;
  MinidumpThreadNameListWriter& operator=(const MinidumpThreadNameListWriter&) =
      delete;
  ~MinidumpThreadNameListWriter() override;

  // Adds one entry per snapshot, using the IDs from |thread_id_map|.
  void InitializeFromSnapshot(
      const std::vector<const ThreadSnapshot*>& thread_snapshots,
      const MinidumpThreadIDMap& thread_id_map);

  // Takes ownership and appends, without checking for a repeated thread ID.
  void AddThreadName(std::unique_ptr<MinidumpThreadNameWriter> thread_name);

  MinidumpStreamType StreamType() const override;

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // The owned entries in write order, which also serve as the children.
  std::vector<std::unique_ptr<MinidumpThreadNameWriter>> thread_names_;
  // The list header; Freeze sets its count.
  MINIDUMP_THREAD_NAME_LIST thread_name_list_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_THREAD_NAME_LIST_WRITER_H_
