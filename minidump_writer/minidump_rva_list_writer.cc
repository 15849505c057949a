// Copyright 2026 The Wrenfold Authors

#include "minidump_writer/minidump_rva_list_writer.h"

#include <limits>

#include "base/logging.h"
#include "util/file/file_writer.h"

namespace wrenfold {
namespace internal {

MinidumpRVAListWriter::MinidumpRVAListWriter()
    : rva_list_base_(new MinidumpRVAList()), children_(), child_rvas_() {}

MinidumpRVAListWriter::~MinidumpRVAListWriter() {}

// Children can only be added while the list is still mutable.
void MinidumpRVAListWriter::AddChild(std::unique_ptr<MinidumpWritable> child) {
  DCHECK_EQ(state(), kStateMutable);
  children_.push_back(std::move(child));
}

// Fails when the child count doesn't fit the count field; on success each child's offset will be
// written into its own slot.
bool MinidumpRVAListWriter::Freeze() {
  if (!MinidumpWritable::Freeze())
    return false;

  const size_t child_count = children_.size();
  if (!StoreCount(child_count, "child_count", &rva_list_base_->count))
    return false;

  // The elements receive the children's offsets during layout, so the
  // vector is not resized after this.
  child_rvas_.resize(child_count);
  for (size_t index = 0; index < child_count; ++index)
    children_[index]->RegisterRVA(&child_rvas_[index]);
  return true;
}

size_t MinidumpRVAListWriter::SizeOfObject() {
  // For example, three children add 3 * 4 bytes of RVAs after the fixed header.
  return sizeof(*rva_list_base_) + children_.size() * sizeof(RVA);
}

std::vector<MinidumpWritable*> MinidumpRVAListWriter::Children() {
  return OwnedChildren(children_);
}

bool MinidumpRVAListWriter::WriteObject(FileWriterInterface* file_writer) {
  std::vector<WritableIoVec> iovecs;
  iovecs.push_back({rva_list_base_.get(), sizeof(*rva_list_base_)});
  // With no children only the header is written, and no empty buffer is passed.
  if (!child_rvas_.empty())
    iovecs.push_back({child_rvas_.data(), child_rvas_.size() * sizeof(RVA)});
  return file_writer->WriteIoVec(&iovecs);
}

}  // namespace internal
}  // namespace wrenfold
