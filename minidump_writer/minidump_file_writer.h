// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_FILE_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_FILE_WRITER_H_

#include <sys/types.h>
#include <time.h>

#include <memory>
#include <set>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_stream_writer.h"
#include "minidump_writer/minidump_writable.h"

namespace wrenfold {

class MemorySnapshot;

class MinidumpUserExtensionStreamDataSource;
class ProcessSnapshot;

// The root of a minidump writer tree: the header, the stream directory and
// one writer per stream, at most one per stream type.
class MinidumpFileWriter final : public internal::MinidumpWritable {
 public:
  MinidumpFileWriter();
  MinidumpFileWriter(const MinidumpFileWriter&) = delete;
  MinidumpFileWriter& operator=(const MinidumpFileWriter&) = delete;
  ~MinidumpFileWriter() override;

  // Creates every stream from |process_snapshot|, which must outlive the
  // writer: memory contents are read from it while writing. Call once, on a
  // fresh writer.
  void InitializeFromSnapshot(const ProcessSnapshot* process_snapshot);

  void SetTimestamp(time_t timestamp);

  // Takes |stream|. A second stream of a type already present is discarded
  // with a warning and false is returned.
  bool AddStream(std::unique_ptr<internal::MinidumpStreamWriter> stream);

  // Adds a stream whose bytes |user_extension_stream_data| supplies while
  // the file is written.
  bool AddUserExtensionStream(
      std::unique_ptr<MinidumpUserExtensionStreamDataSource>
          user_extension_stream_data);

  // Writes the whole file at the current position. With |allow_seek| the
  // header is written first with a zero signature and rewritten with the
  // real one at the end, so a file cut short never looks valid; without it
  // the file is written strictly sequentially.
  bool WriteMinidump(FileWriterInterface* file_writer, bool allow_seek);

  // WriteMinidump(file_writer, true).
  bool WriteEverything(FileWriterInterface* file_writer) override;

  // The header as it stands (its fields are final after writing).
  const MINIDUMP_HEADER& header() const { return header_; }

 protected:
  bool Freeze() override;
  size_t SizeOfObject() override;
  std::vector<MinidumpWritable*> Children() override;
  bool WillWriteAtOffsetImpl(FileOffset offset) override;
  bool WriteObject(FileWriterInterface* file_writer) override;

 private:
  // The most bytes of modules' user streams one report holds.
  static constexpr uint64_t kMaxUserStreamBytes = 64 << 20;

  // Whether every byte of |memory| can be read now.
  static bool IsReadable(const MemorySnapshot* memory);

  MINIDUMP_HEADER header_;
  std::vector<std::unique_ptr<internal::MinidumpStreamWriter>> streams_;
  std::set<MinidumpStreamType> stream_types_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_FILE_WRITER_H_
