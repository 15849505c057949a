// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_file_writer.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/logging.h"
#include "minidump_writer/minidump_exception_writer.h"
#include "minidump_writer/minidump_handle_writer.h"
#include "minidump_writer/minidump_memory_info_writer.h"
#include "minidump_writer/minidump_memory_writer.h"
#include "minidump_writer/minidump_misc_info_writer.h"
#include "minidump_writer/minidump_module_writer.h"
#include "minidump_writer/minidump_system_info_writer.h"
#include "minidump_writer/minidump_thread_id_map.h"
#include "minidump_writer/minidump_thread_name_list_writer.h"
#include "minidump_writer/minidump_thread_writer.h"
#include "minidump_writer/minidump_unloaded_module_writer.h"
#include "minidump_writer/minidump_user_extension_stream_data_source.h"
#include "minidump_writer/minidump_user_stream_writer.h"
#include "minidump_writer/minidump_wrenfold_info_writer.h"
#include "minidump_writer/minidump_writer_util.h"
#include "snapshot/exception_snapshot.h"
#include "snapshot/memory_snapshot.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/process_snapshot.h"
#include "snapshot/thread_snapshot.h"
#include "snapshot/user_minidump_stream.h"
#include "util/file/file_writer.h"

namespace wrenfold {

MinidumpFileWriter::MinidumpFileWriter()
    : header_(), streams_(), stream_types_() {
  header_.Signature = 0;  // set only when the file is written
  header_.Version = MINIDUMP_VERSION;
  header_.CheckSum = 0;
  header_.Flags = MiniDumpNormal;
}

MinidumpFileWriter::~MinidumpFileWriter() {}

void MinidumpFileWriter::InitializeFromSnapshot(
    const ProcessSnapshot* process_snapshot) {
  // Checks for a fresh writer: no signature, timestamp, extra flags or streams set yet.
  DCHECK_EQ(state(), kStateMutable);
  DCHECK_EQ(header_.Signature, 0u);
  DCHECK_EQ(header_.TimeDateStamp, 0u);
  DCHECK_EQ(header_.Flags, MiniDumpNormal);
  DCHECK(streams_.empty());

  // Streams are added in a fixed order; the memory list, which collects
  // ranges from several of them, goes last.

  // The writer's own streams are added once each, so none is refused.
  auto add_stream =
      [this](std::unique_ptr<internal::MinidumpStreamWriter> stream) {
        const bool added = AddStream(std::move(stream));
        DCHECK(added);
      };

  timeval snapshot_time;
  process_snapshot->SnapshotTime(&snapshot_time);
  // Only whole seconds of the snapshot time reach the header.
  SetTimestamp(snapshot_time.tv_sec);

  auto system_info = std::make_unique<MinidumpSystemInfoWriter>();
  system_info->InitializeFromSnapshot(process_snapshot->System());
  add_stream(std::move(system_info));

  auto misc_info = std::make_unique<MinidumpMiscInfoWriter>();
  misc_info->InitializeFromSnapshot(process_snapshot);
  // The extended-state flag is set only when the misc info stream carries extended-state data.
  if (misc_info->HasXStateData())
    header_.Flags |= MiniDumpWithAvxXStateContext;
  add_stream(std::move(misc_info));

  // Created first but added last. The thread list and the extra-memory calls below feed ranges
  // into it, so its contents are complete only after the other streams are initialized.
  auto memory_list = std::make_unique<MinidumpMemoryListWriter>();

  const std::vector<const ThreadSnapshot*> threads = process_snapshot->Threads();
  auto thread_list = std::make_unique<MinidumpThreadListWriter>();
  thread_list->SetMemoryListWriter(memory_list.get());
  // Filled by the thread list and read by the thread name and exception streams, so the thread
  // list must be initialized before them.
  MinidumpThreadIDMap thread_id_map;
  thread_list->InitializeFromSnapshot(threads, &thread_id_map);
  add_stream(std::move(thread_list));

  // The thread name stream is added only if at least one thread has a non-empty name.
  if (std::any_of(threads.begin(), threads.end(),
                  [](const ThreadSnapshot* thread) {
                    return !thread->ThreadName().empty();
                  })) {
    auto thread_names = std::make_unique<MinidumpThreadNameListWriter>();
    thread_names->InitializeFromSnapshot(threads, thread_id_map);
    add_stream(std::move(thread_names));
  }

  const ExceptionSnapshot* exception_snapshot = process_snapshot->Exception();
  if (exception_snapshot) {
    auto exception = std::make_unique<MinidumpExceptionWriter>();
    // Passing false means a thread ID missing from the map is logged as a warning.
    exception->InitializeFromSnapshot(exception_snapshot, thread_id_map, false);
    add_stream(std::move(exception));
  }

  const std::vector<const ModuleSnapshot*> modules = process_snapshot->Modules();
  // The module list is added even when there are no modules. The streams that follow are each
  // added only when they have content.
  auto module_list = std::make_unique<MinidumpModuleListWriter>();
  module_list->InitializeFromSnapshot(modules);
  add_stream(std::move(module_list));

  const std::vector<UnloadedModuleSnapshot> unloaded_modules =
      process_snapshot->UnloadedModules();
  if (!unloaded_modules.empty()) {
    auto unloaded_module_list =
        std::make_unique<MinidumpUnloadedModuleListWriter>();
    unloaded_module_list->InitializeFromSnapshot(unloaded_modules);
    add_stream(std::move(unloaded_module_list));
  }

  auto wrenfold_info = std::make_unique<MinidumpWrenfoldInfoWriter>();
  wrenfold_info->InitializeFromSnapshot(process_snapshot);
  // Left out when IsUseful() reports that it holds nothing worth a stream.
  if (wrenfold_info->IsUseful()) {
    add_stream(std::move(wrenfold_info));
  }

  const std::vector<const MemoryMapRegionSnapshot*> memory_map =
      process_snapshot->MemoryMap();
  if (!memory_map.empty()) {
    auto memory_info_list = std::make_unique<MinidumpMemoryInfoListWriter>();
    memory_info_list->InitializeFromSnapshot(memory_map);
    add_stream(std::move(memory_info_list));
  }

  const std::vector<HandleSnapshot> handles = process_snapshot->Handles();
  if (!handles.empty()) {
    auto handle_data = std::make_unique<MinidumpHandleDataWriter>();
    handle_data->InitializeFromSnapshot(handles);
    add_stream(std::move(handle_data));
  }

  // The process's extra memory, then the exception's, are appended after the ranges the thread
  // list supplied.
  memory_list->AddFromSnapshot(process_snapshot->ExtraMemory());
  if (exception_snapshot)
    memory_list->AddFromSnapshot(exception_snapshot->ExtraMemory());

  // Modules may supply streams of their own; the memory list is not theirs
  // to give, and a type already present is refused by AddStream(). Their
  // memory is the application's word and may be unreadable: such a stream is
  // left out with a warning (had it failed while the file was written, the
  // whole report would be lost), as are streams beyond the report's total.
  uint64_t user_stream_bytes = 0;
  for (const ModuleSnapshot* module : modules) {
    for (const UserMinidumpStream* stream : module->CustomMinidumpStreams()) {
      // Checked by type here because the memory list is not in stream_types_ yet. AddStream()
      // would otherwise accept this one, and the real memory list added at the end would then be
      // refused.
      if (stream->stream_type() == kMinidumpStreamTypeMemoryList) {
        LOG(WARNING) << "discarding duplicate stream of type "
                     << stream->stream_type();
        continue;
      }
      // A stream without memory is written empty.
      const MemorySnapshot* const memory = stream->memory();
      const uint64_t size = memory ? memory->Size() : 0;
      // Written as a subtraction so the sum cannot overflow, since user_stream_bytes never exceeds
      // the limit. For example, with 60 MiB already taken, a 5 MiB stream is refused (5 > 64 -
      // 60), while a 4 MiB one fits exactly.
      if (size > kMaxUserStreamBytes - user_stream_bytes) {
        LOG(WARNING) << "user stream of type 0x" << std::hex
                     << stream->stream_type() << std::dec << " left out: "
                     << "the report's user streams would exceed "
                     << kMaxUserStreamBytes << " bytes";
        continue;
      }
      // The size check runs first, so an oversized stream is never read. A readable stream is read
      // once here and again when the file is written.
      if (memory && !IsReadable(memory)) {
        LOG(WARNING) << "user stream of type 0x" << std::hex
                     << stream->stream_type() << " left out: unreadable";
        continue;
      }
      user_stream_bytes += size;
      auto user_stream = std::make_unique<MinidumpUserStreamWriter>();
      user_stream->InitializeFromSnapshot(stream);
      // The result is ignored: a type already present is refused with AddStream()'s own warning.
      AddStream(std::move(user_stream));
    }
  }

  // Added after every stream that contributes ranges. Any stream added later through AddStream()
  // or AddUserExtensionStream() follows it in the directory.
  add_stream(std::move(memory_list));
}

// static
bool MinidumpFileWriter::IsReadable(const MemorySnapshot* memory) {
  // Reads the whole range once, discarding it, in the memory's own chunks.
  class Discard : public MemorySnapshot::Delegate {
   public:
    // Accepts every chunk; only whether the read as a whole succeeds matters.
    bool MemorySnapshotDelegateRead(void*, size_t) override { return true; }
  } discard;
  // False if any part of the range fails to read.
  return memory->Read(&discard);
}

void MinidumpFileWriter::SetTimestamp(time_t timestamp) {
  DCHECK_EQ(state(), kStateMutable);
  internal::MinidumpWriterUtil::AssignTimeT(&header_.TimeDateStamp, timestamp);
}

bool MinidumpFileWriter::AddStream(
    std::unique_ptr<internal::MinidumpStreamWriter> stream) {
  DCHECK_EQ(state(), kStateMutable);
  const MinidumpStreamType stream_type = stream->StreamType();
  // The type set is the only duplicate check. insert()'s second is false when the type is already
  // present, and the refused stream is destroyed when |stream| goes out of scope.
  if (!stream_types_.insert(stream_type).second) {
    LOG(WARNING) << "discarding duplicate stream of type " << stream_type;
    return false;
  }
  streams_.push_back(std::move(stream));
  // streams_ and stream_types_ grow together, one entry each.
  DCHECK_EQ(streams_.size(), stream_types_.size());
  return true;
}

bool MinidumpFileWriter::AddUserExtensionStream(
    std::unique_ptr<MinidumpUserExtensionStreamDataSource>
        user_extension_stream_data) {
  DCHECK_EQ(state(), kStateMutable);
  auto user_stream = std::make_unique<MinidumpUserStreamWriter>();
  user_stream->InitializeFromUserExtensionStream(
      std::move(user_extension_stream_data));
  // The type comes from the data source, so a second extension stream of the same type is refused
  // like any other duplicate.
  return AddStream(std::move(user_stream));
}

bool MinidumpFileWriter::WriteMinidump(FileWriterInterface* file_writer,
                                       bool allow_seek) {
  if (!allow_seek) {
    // Sequential only: the header goes out with its signature in the pass.
    header_.Signature = MINIDUMP_SIGNATURE;
    return MinidumpWritable::WriteEverything(file_writer);
  }

  // The position where this file begins; the header is rewritten there at the end. A negative
  // result means the position could not be obtained, and the write fails.
  const FileOffset start_offset = file_writer->Seek(0, SEEK_CUR);
  if (start_offset < 0)
    return false;

  // The signature stays 0 until everything else is out.
  if (!MinidumpWritable::WriteEverything(file_writer))
    return false;

  // Recorded so the position can be restored after the header rewrite, leaving the writer just
  // past the file.
  const FileOffset end_offset = file_writer->Seek(0, SEEK_CUR);
  if (end_offset < 0)
    return false;

  header_.Signature = MINIDUMP_SIGNATURE;
  // Any seek or write failure from here on leaves a file whose signature is still 0.
  if (file_writer->Seek(start_offset, SEEK_SET) != start_offset)
    return false;
  if (!file_writer->Write(&header_, sizeof(header_)))
    return false;
  return file_writer->Seek(end_offset, SEEK_SET) == end_offset;
}

bool MinidumpFileWriter::WriteEverything(FileWriterInterface* file_writer) {
  return WriteMinidump(file_writer, true);
}

// The stream count is stored only if the base Freeze() succeeds.
bool MinidumpFileWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;

  const size_t stream_count = streams_.size();
  // Every stream has exactly one type entry; a mismatch aborts.
  CHECK_EQ(stream_count, stream_types_.size());
  return StoreCount(stream_count, "stream_count", &header_.NumberOfStreams);
}

size_t MinidumpFileWriter::SizeOfObject() {
  // The header plus one directory entry per stream, which are exactly the bytes WriteObject()
  // emits. Stream contents are children and are sized on their own.
  return sizeof(header_) + streams_.size() * sizeof(MINIDUMP_DIRECTORY);
}

std::vector<internal::MinidumpWritable*> MinidumpFileWriter::Children() {
  return OwnedChildren(streams_);
}

bool MinidumpFileWriter::WillWriteAtOffsetImpl(FileOffset offset) {
  // With no streams there is no directory, so its RVA is 0.
  if (streams_.empty()) {
    header_.StreamDirectoryRva = 0;
    return true;
  }
  // The directory follows the header directly.
  const uint64_t directory_offset =
      static_cast<uint64_t>(offset) + sizeof(header_);
  // RVAs are 32-bit, so a directory that would start past that range cannot be addressed and
  // layout fails.
  if (directory_offset > std::numeric_limits<uint32_t>::max()) {
    LOG(ERROR) << "offset " << directory_offset << " out of range";
    return false;
  }
  header_.StreamDirectoryRva = static_cast<RVA>(directory_offset);
  return true;
}

bool MinidumpFileWriter::WriteObject(FileWriterInterface* file_writer) {
  // The header and each stream's directory entry go out in one vectored write, in the order the
  // streams were added.
  std::vector<WritableIoVec> iovecs;
  iovecs.push_back({&header_, sizeof(header_)});
  for (const auto& stream : streams_)
    iovecs.push_back({stream->DirectoryListEntry(), sizeof(MINIDUMP_DIRECTORY)});
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace wrenfold
