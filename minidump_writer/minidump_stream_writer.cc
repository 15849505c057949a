// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_stream_writer.h"

namespace wrenfold {
namespace internal {

// Value-initializing the entry zeroes its stream type and location until Freeze fills them in.
MinidumpStreamWriter::MinidumpStreamWriter() : directory_list_entry_() {}

MinidumpStreamWriter::~MinidumpStreamWriter() = default;

const MINIDUMP_DIRECTORY* MinidumpStreamWriter::DirectoryListEntry() const {
  return &directory_list_entry_;
}

// A failed base Freeze stops here. On success the subclass's StreamType() is recorded and the
// Location is registered so that layout can fill in this record's size and offset.
bool MinidumpStreamWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;
  directory_list_entry_.StreamType = StreamType();
  RegisterLocationDescriptor(&directory_list_entry_.Location);
  return true;
}

}  // namespace internal
}  // namespace wrenfold
