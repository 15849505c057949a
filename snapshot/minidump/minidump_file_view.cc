// Copyright 2026 The Wrenfold Authors

#include "snapshot/minidump/minidump_file_view.h"

#include <stdio.h>

#include <limits>

#include "base/logging.h"

namespace wrenfold {
namespace internal {

MinidumpFileView::MinidumpFileView()
    : file_reader_(nullptr), file_size_(0), read_budget_(0), read_limit_(0) {}

MinidumpFileView::~MinidumpFileView() = default;

bool MinidumpFileView::Initialize(FileReaderInterface* file_reader) {
  file_reader_ = file_reader;
  const FileOffset end = file_reader_->Seek(0, SEEK_END);
  if (end < 0) {
    return false;
  }
  file_size_ = static_cast<uint64_t>(end);
  // The budget is only a bound against amplification, so saturate rather
  // than fail for files near the top of the offset range.
  read_budget_ =
      file_size_ > std::numeric_limits<uint64_t>::max() / (kReadBudgetFileSizes + 1)
          ? std::numeric_limits<uint64_t>::max()
          : file_size_ * kReadBudgetFileSizes + 4096;
  return file_reader_->SeekSet(0);
}

bool MinidumpFileView::Contains(uint64_t offset, uint64_t size) const {
  return offset <= file_size_ && size <= file_size_ - offset;
}

bool MinidumpFileView::CheckRead(uint64_t offset, uint64_t size) const {
  if (!Contains(offset, size)) {
    LOG(ERROR) << "minidump read of " << size << " bytes at offset " << offset
               << " leaves the file of " << file_size_ << " bytes";
    return false;
  }
  if (size > read_budget_ && read_limit_) {
    LOG(ERROR) << "minidump reads exceed the limit of " << read_limit_
               << " bytes";
    return false;
  }
  if (size > read_budget_) {
    LOG(ERROR) << "minidump reads exceed " << kReadBudgetFileSizes
               << " times the file size; records overlap";
    return false;
  }
  return true;
}

bool MinidumpFileView::ReadAt(uint64_t offset, void* data, size_t size) {
  if (!CheckRead(offset, size)) {
    return false;
  }
  read_budget_ -= size;
  if (size == 0) {
    return true;
  }
  return file_reader_->SeekSet(static_cast<FileOffset>(offset)) &&
         file_reader_->ReadExactly(data, size);
}

bool MinidumpFileView::ReadBytesAt(uint64_t offset,
                                   uint64_t size,
                                   std::vector<uint8_t>* bytes) {
  // Checked before the vector is sized, so a huge |size| allocates nothing.
  if (!CheckRead(offset, size)) {
    return false;
  }
  bytes->resize(static_cast<size_t>(size));
  return ReadAt(offset, bytes->data(), bytes->size());
}

bool MinidumpFileView::ReadLengthPrefixedBytesAt(uint64_t offset,
                                                 std::vector<uint8_t>* bytes) {
  uint32_t length;
  // A successful read of the count puts |offset| + 4 inside the file, so the
  // sum does not overflow.
  return ReadRecordAt(offset, &length) &&
         ReadBytesAt(offset + sizeof(length), length, bytes);
}

bool MinidumpFileView::ReadCountedListAt(
    const MINIDUMP_LOCATION_DESCRIPTOR& location,
    uint64_t entry_size,
    TrailingBytes trailing,
    const char* name,
    CountedList* list) {
  uint32_t count = 0;
  if (location.DataSize < sizeof(count) ||
      !Contains(location.Rva, location.DataSize)) {
    LOG(ERROR) << name << " size mismatch";
    return false;
  }
  if (!ReadRecordAt(location.Rva, &count)) {
    return false;
  }
  // Divided rather than multiplied, so no count can overflow the check.
  const uint64_t entries_size = location.DataSize - sizeof(count);
  const bool fits = entry_size > 0 && count <= entries_size / entry_size;
  if (!fits || (trailing == TrailingBytes::kRefused &&
                entries_size != count * entry_size)) {
    LOG(ERROR) << name << " size mismatch";
    return false;
  }
  list->count = count;
  list->entries_offset = static_cast<uint64_t>(location.Rva) + sizeof(count);
  list->entry_size = entry_size;
  return true;
}

}  // namespace internal
}  // namespace wrenfold
