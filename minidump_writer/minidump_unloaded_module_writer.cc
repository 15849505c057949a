// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_unloaded_module_writer.h"

#include <limits>

#include "base/logging.h"
#include "minidump_writer/minidump_writer_util.h"
#include "snapshot/unloaded_module_snapshot.h"
#include "util/file/file_writer.h"

namespace wrenfold {

// Value-initialization zeroes every record field not copied from the snapshot.
MinidumpUnloadedModuleWriter::MinidumpUnloadedModuleWriter()
    : unloaded_module_(), name_() {}

MinidumpUnloadedModuleWriter::~MinidumpUnloadedModuleWriter() {}

void MinidumpUnloadedModuleWriter::InitializeFromSnapshot(
    const UnloadedModuleSnapshot& unloaded_module) {
  DCHECK_EQ(state(), kStateMutable);
  // The address, size and checksum are copied into the record. The 64-bit size passes through
  // SaturatedUint32 because SizeOfImage is a 32-bit field.
  unloaded_module_.BaseOfImage = unloaded_module.Address();
  unloaded_module_.SizeOfImage =
      internal::MinidumpWriterUtil::SaturatedUint32(unloaded_module.Size());
  unloaded_module_.CheckSum = unloaded_module.Checksum();
  // Going through the setters keeps the conversion and string writer creation in one place for
  // both paths.
  SetTimestamp(unloaded_module.Timestamp());
  SetName(unloaded_module.Name());
}

void MinidumpUnloadedModuleWriter::SetName(const std::string& name) {
  DCHECK_EQ(state(), kStateMutable);
  // The string writer is created on the first call only; a later call replaces its text, so the
  // last name set is written.
  if (!name_)
    name_ = std::make_unique<internal::MinidumpUTF16StringWriter>();
  name_->SetUTF8(name);
}

void MinidumpUnloadedModuleWriter::SetTimestamp(time_t timestamp) {
  DCHECK_EQ(state(), kStateMutable);
  // AssignTimeT does the conversion of time_t into the record's 32-bit TimeDateStamp.
  internal::MinidumpWriterUtil::AssignTimeT(&unloaded_module_.TimeDateStamp,
                                            timestamp);
}

bool MinidumpUnloadedModuleWriter::Freeze() {
  // A name is required. InitializeFromSnapshot always sets one, but a writer filled only by hand
  // must call SetName before freezing.
  CHECK(name_);
  if (!MinidumpWritable::Freeze())
    return false;
  // Layout writes the name's RVA into the record once the string is placed.
  name_->RegisterRVA(&unloaded_module_.ModuleNameRva);
  return true;
}

// The list's WriteObject copies this record into its array, so the object itself takes no bytes
// and only the name is placed.
size_t MinidumpUnloadedModuleWriter::SizeOfObject() {
  // The record is written by the list.
  return 0;
}

std::vector<internal::MinidumpWritable*>
MinidumpUnloadedModuleWriter::Children() {
  // The name is the only child; Freeze has already checked that it is non-null.
  return {name_.get()};
}

bool MinidumpUnloadedModuleWriter::WriteObject(
    FileWriterInterface* /* file_writer */) {
  return true;
}

MinidumpUnloadedModuleListWriter::MinidumpUnloadedModuleListWriter()
    : unloaded_modules_(), unloaded_module_list_base_() {
  // The header gives both sizes so a reader can step through entries without assuming the record
  // layout.
  unloaded_module_list_base_.SizeOfHeader = sizeof(MINIDUMP_UNLOADED_MODULE_LIST);
  unloaded_module_list_base_.SizeOfEntry = sizeof(MINIDUMP_UNLOADED_MODULE);
}

MinidumpUnloadedModuleListWriter::~MinidumpUnloadedModuleListWriter() {}

void MinidumpUnloadedModuleListWriter::InitializeFromSnapshot(
    const std::vector<UnloadedModuleSnapshot>& unloaded_module_snapshots) {
  DCHECK_EQ(state(), kStateMutable);
  DCHECK(unloaded_modules_.empty());
  // One writer per snapshot, in the snapshots' order, which is the order the entries are written.
  for (const UnloadedModuleSnapshot& snapshot : unloaded_module_snapshots) {
    auto unloaded_module = std::make_unique<MinidumpUnloadedModuleWriter>();
    unloaded_module->InitializeFromSnapshot(snapshot);
    AddUnloadedModule(std::move(unloaded_module));
  }
}

void MinidumpUnloadedModuleListWriter::AddUnloadedModule(
    std::unique_ptr<MinidumpUnloadedModuleWriter> unloaded_module) {
  DCHECK_EQ(state(), kStateMutable);
  unloaded_modules_.push_back(std::move(unloaded_module));
}

MinidumpStreamType MinidumpUnloadedModuleListWriter::StreamType() const {
  return kMinidumpStreamTypeUnloadedModuleList;
}

bool MinidumpUnloadedModuleListWriter::Freeze() {
  if (!MinidumpStreamWriter::Freeze())
    return false;
  const size_t count = unloaded_modules_.size();
  // The count goes into NumberOfEntries; its result decides whether freezing succeeds.
  return StoreCount(count, "unloaded_module_count",
                    &unloaded_module_list_base_.NumberOfEntries);
}

size_t MinidumpUnloadedModuleListWriter::SizeOfObject() {
  // Header plus one fixed-size entry per module, e.g. three modules take the header and three
  // entries.
  return sizeof(unloaded_module_list_base_) +
         unloaded_modules_.size() * sizeof(MINIDUMP_UNLOADED_MODULE);
}

std::vector<internal::MinidumpWritable*>
MinidumpUnloadedModuleListWriter::Children() {
  return OwnedChildren(unloaded_modules_);
}

bool MinidumpUnloadedModuleListWriter::WriteObject(
    FileWriterInterface* file_writer) {
  // The header and every entry go out in one vectored write, after layout has filled each
  // ModuleNameRva.
  std::vector<WritableIoVec> iovecs;
  iovecs.push_back(
      {&unloaded_module_list_base_, sizeof(unloaded_module_list_base_)});
  for (const auto& unloaded_module : unloaded_modules_) {
    iovecs.push_back({unloaded_module->MinidumpUnloadedModule(),
                      sizeof(MINIDUMP_UNLOADED_MODULE)});
  }
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace wrenfold
