// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_thread_name_list_writer.h"

#include <limits>

#include "base/logging.h"
#include "snapshot/thread_snapshot.h"
#include "util/file/file_writer.h"

namespace wrenfold {

// The RVA and the ID start at zero, and the name string is created on first use.
MinidumpThreadNameWriter::MinidumpThreadNameWriter()
    : rva_of_thread_name_(0), thread_id_(0), name_() {}

MinidumpThreadNameWriter::~MinidumpThreadNameWriter() {}

// The snapshot's ID must be in |thread_id_map|. A missing ID fails the DCHECK and otherwise gets
// its low 32 bits.
void MinidumpThreadNameWriter::InitializeFromSnapshot(
    const ThreadSnapshot* thread_snapshot,
    const MinidumpThreadIDMap& thread_id_map) {
  DCHECK_EQ(state(), kStateMutable);
  uint32_t thread_id;
  const bool mapped = MapMinidumpThreadID(
      thread_id_map, thread_snapshot->ThreadID(), &thread_id);
  DCHECK(mapped);
  SetThreadId(thread_id);
  SetThreadName(thread_snapshot->ThreadName());
}

// Repeated calls reuse the same string writer and replace its text.
void MinidumpThreadNameWriter::SetThreadName(const std::string& name) {
  DCHECK_EQ(state(), kStateMutable);
  if (!name_)
    name_ = std::make_unique<internal::MinidumpUTF16StringWriter>();
  name_->SetUTF8(name);
}

// A name always exists by the time its RVA is registered, so every entry can point at a string.
bool MinidumpThreadNameWriter::Freeze() {
  // A writer that was never named gets an empty name.
  if (!name_)
    SetThreadName(std::string());
  if (!MinidumpWritable::Freeze())
    return false;
  name_->RegisterRVA(&rva_of_thread_name_);
  return true;
}

size_t MinidumpThreadNameWriter::SizeOfObject() {
  // The record is written by the list.
  return 0;
}

std::vector<internal::MinidumpWritable*> MinidumpThreadNameWriter::Children() {
  return {name_.get()};
}

// Writes nothing; the list writes this entry's ID and RVA.
bool MinidumpThreadNameWriter::WriteObject(
    FileWriterInterface* /* file_writer */) {
  return true;
}

MinidumpThreadNameListWriter::MinidumpThreadNameListWriter()
    : thread_names_(), thread_name_list_() {}

MinidumpThreadNameListWriter::~MinidumpThreadNameListWriter() {}

// Adds one entry per snapshot, in snapshot order, each with its mapped ID. It must run once, on an
// empty list.
void MinidumpThreadNameListWriter::InitializeFromSnapshot(
    const std::vector<const ThreadSnapshot*>& thread_snapshots,
    const MinidumpThreadIDMap& thread_id_map) {
  DCHECK_EQ(state(), kStateMutable);
  DCHECK(thread_names_.empty());
  for (const ThreadSnapshot* thread_snapshot : thread_snapshots) {
    auto thread_name = std::make_unique<MinidumpThreadNameWriter>();
    thread_name->InitializeFromSnapshot(thread_snapshot, thread_id_map);
    AddThreadName(std::move(thread_name));
  }
}

// Entries keep their insertion order, which is also the order in which they are written.
void MinidumpThreadNameListWriter::AddThreadName(
    std::unique_ptr<MinidumpThreadNameWriter> thread_name) {
  DCHECK_EQ(state(), kStateMutable);
  thread_names_.push_back(std::move(thread_name));
}

MinidumpStreamType MinidumpThreadNameListWriter::StreamType() const {
  return kMinidumpStreamTypeThreadNameList;
}

// The count is stored only after the base Freeze succeeds, and Freeze fails if StoreCount does.
bool MinidumpThreadNameListWriter::Freeze() {
  if (!MinidumpStreamWriter::Freeze())
    return false;
  const size_t thread_name_count = thread_names_.size();
  return StoreCount(thread_name_count, "thread_name_count",
                    &thread_name_list_.NumberOfThreadNames);
}

// Must match WriteObject: the list header plus one entry per thread, so three threads add three
// entry sizes.
size_t MinidumpThreadNameListWriter::SizeOfObject() {
  return sizeof(thread_name_list_) +
         thread_names_.size() * sizeof(MINIDUMP_THREAD_NAME);
}

// Each owned name writer is a child, which is how the name strings get laid out and written.
std::vector<internal::MinidumpWritable*>
MinidumpThreadNameListWriter::Children() {
  return OwnedChildren(thread_names_);
}

// The entries are built at write time because each RvaOfThreadName is known only after layout.
bool MinidumpThreadNameListWriter::WriteObject(
    FileWriterInterface* file_writer) {
  // The entries are 12 bytes, the 64-bit RVA unaligned at offset 4.
  std::vector<MINIDUMP_THREAD_NAME> entries;
  entries.reserve(thread_names_.size());
  for (const auto& thread_name : thread_names_) {
    MINIDUMP_THREAD_NAME entry;
    entry.ThreadId = thread_name->ThreadId();
    entry.RvaOfThreadName = thread_name->RvaOfThreadName();
    entries.push_back(entry);
  }
  std::vector<WritableIoVec> iovecs;
  iovecs.push_back({&thread_name_list_, sizeof(thread_name_list_)});
  // With no threads, only the header is written.
  if (!entries.empty())
    iovecs.push_back({entries.data(), entries.size() * sizeof(entries[0])});
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace wrenfold
