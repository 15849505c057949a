// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_annotation_writer.h"

#include <limits>

#include "base/logging.h"
#include "util/file/file_writer.h"

namespace wrenfold {

MinidumpAnnotationWriter::MinidumpAnnotationWriter()
    : annotation_(), name_(), value_() {}

MinidumpAnnotationWriter::~MinidumpAnnotationWriter() {}

void MinidumpAnnotationWriter::InitializeFromSnapshot(
    const AnnotationSnapshot& snapshot) {
  InitializeWithData(snapshot.name, snapshot.type, snapshot.value);
}

void MinidumpAnnotationWriter::InitializeWithData(
    const std::string& name,
    uint16_t type,
    const std::vector<uint8_t>& data) {
  // Initialization is only allowed while the writer is still mutable, before Freeze; the record,
  // name and value set here are what layout and the list's write later use.
  DCHECK_EQ(state(), kStateMutable);
  name_.SetUTF8(name);
  annotation_.type = type;
  // The reserved field is zeroed so the record bytes that the list copies out carry no leftover
  // value.
  annotation_.reserved = 0;
  // The value bytes are copied into value_, so the caller's vector need not outlive this writer.
  value_.set_data(data);
}

bool MinidumpAnnotationWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;
  // Registering the record's name and value fields lets each child's RVA be stored into
  // annotation_ once that child is placed, which is why minidump_annotation() is only valid after
  // layout.
  name_.RegisterRVA(&annotation_.name);
  // Even an empty value gets its zero-length array, so its RVA is not 0.
  value_.RegisterRVA(&annotation_.value);
  return true;
}

// Because this object takes no bytes of its own, only its two children occupy space in the file
// for it.
size_t MinidumpAnnotationWriter::SizeOfObject() {
  // The record is written by the list.
  return 0;
}

// The children are listed as the name first, then the value bytes.
std::vector<internal::MinidumpWritable*> MinidumpAnnotationWriter::Children() {
  return {&name_, &value_};
}

// Nothing is written here, matching the zero size; the record itself goes out inside the list's
// WriteObject.
bool MinidumpAnnotationWriter::WriteObject(
    FileWriterInterface* /* file_writer */) {
  return true;
}

MinidumpAnnotationListWriter::MinidumpAnnotationListWriter()
    : minidump_list_(new MinidumpAnnotationList()), objects_() {}

MinidumpAnnotationListWriter::~MinidumpAnnotationListWriter() {}

// An empty list adds no writers, leaving objects_ empty so IsUseful() returns false.
void MinidumpAnnotationListWriter::InitializeFromList(
    const std::vector<AnnotationSnapshot>& list) {
  DCHECK_EQ(state(), kStateMutable);
  for (const AnnotationSnapshot& annotation : list) {
    auto writer = std::make_unique<MinidumpAnnotationWriter>();
    writer->InitializeFromSnapshot(annotation);
    AddObject(std::move(writer));
  }
}

void MinidumpAnnotationListWriter::AddObject(
    std::unique_ptr<MinidumpAnnotationWriter> annotation_writer) {
  DCHECK_EQ(state(), kStateMutable);
  objects_.push_back(std::move(annotation_writer));
}

// The count is taken here, so every object added before Freeze is counted and the header matches
// the records written later.
bool MinidumpAnnotationListWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;
  const size_t count = objects_.size();
  // More than UINT32_MAX objects cannot fit the 32-bit count field, so Freeze logs and fails
  // rather than truncating.
  if (count > std::numeric_limits<uint32_t>::max()) {
    LOG(ERROR) << "annotation list size " << count << " is out of range";
    return false;
  }
  minidump_list_->count = static_cast<uint32_t>(count);
  return true;
}

size_t MinidumpAnnotationListWriter::SizeOfObject() {
  // The records sit inline after the header, while names and values are separate children. For
  // example, 3 annotations take sizeof(MinidumpAnnotationList) + 3 * sizeof(MinidumpAnnotation)
  // bytes.
  return sizeof(*minidump_list_) + objects_.size() * sizeof(MinidumpAnnotation);
}

std::vector<internal::MinidumpWritable*>
MinidumpAnnotationListWriter::Children() {
  return OwnedChildren(objects_);
}

bool MinidumpAnnotationListWriter::WriteObject(
    FileWriterInterface* file_writer) {
  // The header and each child's record are gathered into one vectored write, in objects_ order, so
  // the record order matches the order of Children().
  std::vector<WritableIoVec> iovecs;
  iovecs.push_back({minidump_list_.get(), sizeof(*minidump_list_)});
  for (const auto& object : objects_)
    iovecs.push_back({object->minidump_annotation(), sizeof(MinidumpAnnotation)});
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace wrenfold
