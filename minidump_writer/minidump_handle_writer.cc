// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_handle_writer.h"

#include <limits>

#include "base/logging.h"
#include "snapshot/handle_snapshot.h"
#include "util/file/file_writer.h"

namespace wrenfold {

// Fixes the header's own size and the per-descriptor size, so a reader steps through the
// descriptor array by SizeOfDescriptor, not by its own idea of the struct.
MinidumpHandleDataWriter::MinidumpHandleDataWriter()
    : handle_data_stream_base_(), handle_descriptors_(), strings_(),
      type_names_() {
  handle_data_stream_base_.SizeOfHeader = sizeof(MINIDUMP_HANDLE_DATA_STREAM);
  handle_data_stream_base_.SizeOfDescriptor = sizeof(MINIDUMP_HANDLE_DESCRIPTOR);
}

MinidumpHandleDataWriter::~MinidumpHandleDataWriter() {}

void MinidumpHandleDataWriter::InitializeFromSnapshot(
    const std::vector<HandleSnapshot>& handle_snapshots) {
  // Call only while mutable and only once. Each snapshot adds one descriptor and one type_names_
  // entry at the same index, so index i in both vectors refers to the same handle.
  DCHECK_EQ(state(), kStateMutable);
  DCHECK(handle_descriptors_.empty());
  for (const HandleSnapshot& handle_snapshot : handle_snapshots) {
    MINIDUMP_HANDLE_DESCRIPTOR descriptor = {};
    descriptor.Handle = handle_snapshot.handle;
    descriptor.ObjectNameRva = 0;
    descriptor.Attributes = handle_snapshot.attributes;
    descriptor.GrantedAccess = handle_snapshot.granted_access;
    descriptor.HandleCount = handle_snapshot.handle_count;
    descriptor.PointerCount = handle_snapshot.pointer_count;
    handle_descriptors_.push_back(descriptor);
    type_names_.push_back(handle_snapshot.type_name);

    // Creates a string writer only the first time a type name appears: three handles typed "File"
    // share one writer and so one string in the file. An empty name gets no writer.
    if (!handle_snapshot.type_name.empty() &&
        strings_.find(handle_snapshot.type_name) == strings_.end()) {
      auto string = std::make_unique<internal::MinidumpUTF16StringWriter>();
      string->SetUTF8(handle_snapshot.type_name);
      strings_[handle_snapshot.type_name] = std::move(string);
    }
  }
}

MinidumpStreamType MinidumpHandleDataWriter::StreamType() const {
  return kMinidumpStreamTypeHandleData;
}

// The descriptor count is stored first, and the method returns false if StoreCount fails. Then
// each descriptor's TypeNameRva is registered with its type's string writer. The registered
// pointers point into handle_descriptors_, so that vector must not grow after this.
bool MinidumpHandleDataWriter::Freeze() {
  if (!MinidumpStreamWriter::Freeze())
    return false;
  const size_t handle_count = handle_descriptors_.size();
  if (!StoreCount(handle_count, "handle_count",
                  &handle_data_stream_base_.NumberOfDescriptors))
    return false;

  // An empty type name leaves TypeNameRva 0.
  for (size_t index = 0; index < handle_count; ++index) {
    if (type_names_[index].empty())
      continue;
    // The entry exists because InitializeFromSnapshot inserted every non-empty name. Handles of
    // the same type register with the same writer and receive the same RVA.
    strings_[type_names_[index]]->RegisterRVA(
        &handle_descriptors_[index].TypeNameRva);
  }
  return true;
}

// Matches what WriteObject emits. With 3 handles this is the header plus 3 descriptors.
size_t MinidumpHandleDataWriter::SizeOfObject() {
  return sizeof(handle_data_stream_base_) +
         handle_descriptors_.size() * sizeof(MINIDUMP_HANDLE_DESCRIPTOR);
}

// Each distinct type-name string appears once, in the map's sorted key order rather than handle
// order.
std::vector<internal::MinidumpWritable*> MinidumpHandleDataWriter::Children() {
  std::vector<MinidumpWritable*> children;
  for (const auto& [name, string] : strings_)
    children.push_back(string.get());
  return children;
}

bool MinidumpHandleDataWriter::WriteObject(FileWriterInterface* file_writer) {
  std::vector<WritableIoVec> iovecs;
  iovecs.push_back(
      {&handle_data_stream_base_, sizeof(handle_data_stream_base_)});
  // An empty list writes only the header, with NumberOfDescriptors 0.
  if (!handle_descriptors_.empty()) {
    iovecs.push_back(
        {handle_descriptors_.data(),
         handle_descriptors_.size() * sizeof(handle_descriptors_[0])});
  }
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace wrenfold
