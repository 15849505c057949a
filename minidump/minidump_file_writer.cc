// Copyright 2026 The Wrenfold Authors

#include "minidump/minidump_file_writer.h"

#include <limits>
#include <utility>

#include "base/logging.h"
#include "minidump/minidump_user_extension_stream_data_source.h"
#include "minidump/minidump_user_stream_writer.h"
#include "minidump/minidump_writer_util.h"
#include "util/file/file_writer.h"

namespace wrenfold {

// The signature stays 0 until WriteMinidump sets it, so on the seeking path a file whose writing
// stops partway does not carry the minidump signature.
MinidumpFileWriter::MinidumpFileWriter()
    : header_(), streams_(), stream_types_() {
  header_.Signature = 0;  // set only when the file is written
  header_.Version = MINIDUMP_VERSION;
  header_.CheckSum = 0;
  header_.Flags = MiniDumpNormal;
}

MinidumpFileWriter::~MinidumpFileWriter() {}

void MinidumpFileWriter::SetTimestamp(time_t timestamp) {
  // Header fields are set only while the writer is still in its mutable state.
  DCHECK_EQ(state(), kStateMutable);
  internal::MinidumpWriterUtil::AssignTimeT(&header_.TimeDateStamp, timestamp);
}

bool MinidumpFileWriter::AddStream(
    std::unique_ptr<internal::MinidumpStreamWriter> stream) {
  DCHECK_EQ(state(), kStateMutable);
  const MinidumpStreamType stream_type = stream->StreamType();
  // The type set rejects a repeated type: a second thread list stream returns false here, and its
  // unique_ptr destroys it on return.
  if (!stream_types_.insert(stream_type).second) {
    LOG(WARNING) << "discarding duplicate stream of type " << stream_type;
    return false;
  }
  streams_.push_back(std::move(stream));
  // streams_ and stream_types_ grow together one for one; Freeze checks this again.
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
  // The wrapped extension goes through the same duplicate-type check as any other stream.
  return AddStream(std::move(user_stream));
}

bool MinidumpFileWriter::WriteMinidump(FileWriterInterface* file_writer,
                                       bool allow_seek) {
  if (!allow_seek) {
    // Sequential only: the header goes out with its signature in the pass.
    header_.Signature = MINIDUMP_SIGNATURE;
    return MinidumpWritable::WriteEverything(file_writer);
  }

  // The header is the first object written, so this is where it must later be rewritten; a
  // negative result means the position is unknown.
  const FileOffset start_offset = file_writer->Seek(0, SEEK_CUR);
  if (start_offset < 0)
    return false;

  // The signature stays 0 until everything else is out.
  if (!MinidumpWritable::WriteEverything(file_writer))
    return false;

  const FileOffset end_offset = file_writer->Seek(0, SEEK_CUR);
  if (end_offset < 0)
    return false;

  // With every stream out, the 32-byte header is written again over its first copy, now signed,
  // and the position returns to the end so later writes follow the dump.
  header_.Signature = MINIDUMP_SIGNATURE;
  if (file_writer->Seek(start_offset, SEEK_SET) != start_offset)
    return false;
  if (!file_writer->Write(&header_, sizeof(header_)))
    return false;
  return file_writer->Seek(end_offset, SEEK_SET) == end_offset;
}

bool MinidumpFileWriter::WriteEverything(FileWriterInterface* file_writer) {
  return WriteMinidump(file_writer, true);
}

bool MinidumpFileWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;

  const size_t stream_count = streams_.size();
  CHECK_EQ(stream_count, stream_types_.size());
  // NumberOfStreams is 32-bit, so a larger count fails the freeze.
  if (stream_count > std::numeric_limits<uint32_t>::max()) {
    LOG(ERROR) << "stream_count " << stream_count << " out of range";
    return false;
  }
  header_.NumberOfStreams = static_cast<uint32_t>(stream_count);
  return true;
}

size_t MinidumpFileWriter::SizeOfObject() {
  // The header and the directory at 12 bytes per stream: three streams give 32 + 36 = 68 bytes.
  return sizeof(header_) + streams_.size() * sizeof(MINIDUMP_DIRECTORY);
}

std::vector<internal::MinidumpWritable*> MinidumpFileWriter::Children() {
  std::vector<MinidumpWritable*> children;
  for (const auto& stream : streams_)
    children.push_back(stream.get());
  return children;
}

bool MinidumpFileWriter::WillWriteAtOffsetImpl(FileOffset offset) {
  // With no streams there is no directory, and its RVA is 0.
  if (streams_.empty()) {
    header_.StreamDirectoryRva = 0;
    return true;
  }
  // The directory follows the header directly.
  const uint64_t directory_offset =
      static_cast<uint64_t>(offset) + sizeof(header_);
  // A writer at offset 0 puts the directory at 32; an offset that pushes it past the 32-bit RVA
  // range fails.
  if (directory_offset > std::numeric_limits<uint32_t>::max()) {
    LOG(ERROR) << "offset " << directory_offset << " out of range";
    return false;
  }
  header_.StreamDirectoryRva = static_cast<RVA>(directory_offset);
  return true;
}

bool MinidumpFileWriter::WriteObject(FileWriterInterface* file_writer) {
  std::vector<WritableIoVec> iovecs;
  // One gathered write of the header followed by each stream's directory entry, in the order the
  // streams were added.
  iovecs.push_back({&header_, sizeof(header_)});
  for (const auto& stream : streams_)
    iovecs.push_back({stream->DirectoryListEntry(), sizeof(MINIDUMP_DIRECTORY)});
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace wrenfold
