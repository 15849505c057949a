// Copyright 2026 The Wrenfold Authors

#include "util/file/string_file.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <limits>

#include "base/logging.h"

namespace wrenfold {

namespace {

// offset_ never exceeds this, so every position converts back to a FileOffset without loss.
constexpr size_t kMaxOffset =
    static_cast<size_t>(std::numeric_limits<FileOffset>::max());

// True when |offset| + |size| is a position this file can have: it fits a
// FileOffset and a string can be that long.
bool FitsAfter(size_t offset, size_t size, const std::string& string) {
  const size_t limit = std::min(kMaxOffset, string.max_size());
  // Comparing |size| with limit - offset avoids computing offset + size, which could wrap; with
  // offset equal to limit, any size above 0 fails.
  return offset <= limit && size <= limit - offset;
}

}  // namespace

StringFile::StringFile() : string_(), offset_(0) {}

StringFile::~StringFile() = default;

void StringFile::SetString(const std::string& string) {
  string_ = string;
  offset_ = 0;
}

void StringFile::Reset() {
  string_.clear();
  offset_ = 0;
}

FileOperationResult StringFile::Read(void* data, size_t size) {
  // At or beyond the end, 0 signals end of file rather than an error, and the position stays put.
  if (offset_ >= string_.size())
    return 0;
  // Example: "abcde" at position 3 with |size| 3 copies 2 bytes and moves to 5.
  const size_t count = std::min(size, string_.size() - offset_);
  // This keeps offset_ + count within kMaxOffset, so the position invariant holds after the read.
  if (offset_ > kMaxOffset || count > kMaxOffset - offset_) {
    LOG(ERROR) << "Read(): file too large";
    return -1;
  }
  memcpy(data, string_.data() + offset_, count);
  offset_ += count;
  return static_cast<FileOperationResult>(count);
}

bool StringFile::Write(const void* data, size_t size) {
  if (!FitsAfter(offset_, size, string_)) {
    LOG(ERROR) << "Write(): file too large";
    return false;
  }
  const size_t new_offset = offset_ + size;
  // Example: at position 10 in an empty string, writing 2 bytes resizes to 12 and zero-fills bytes
  // 0 to 9.
  if (new_offset > string_.size())
    string_.resize(new_offset);  // zero-fills any gap before the position
  // With size 0, the position may lie beyond the end, where &string_[offset_] is out of range, and
  // |data| may be null.
  if (size > 0)
    memcpy(&string_[offset_], data, size);
  offset_ = new_offset;
  return true;
}

bool StringFile::WriteIoVec(std::vector<WritableIoVec>* iovecs) {
  // An empty list is an error, not a no-op.
  if (iovecs->empty()) {
    LOG(ERROR) << "WriteIoVec(): no iovecs";
    return false;
  }

  // Check the final position first so that nothing is written on failure.
  size_t offset = offset_;
  for (const WritableIoVec& entry : *iovecs) {
    if (!FitsAfter(offset, entry.iov_len, string_)) {
      LOG(ERROR) << "WriteIoVec(): file too large";
      return false;
    }
    offset += entry.iov_len;
  }

  // Write() advances the position, so the entries land back to back; a zero-length entry moves
  // nothing.
  for (const WritableIoVec& entry : *iovecs) {
    if (!Write(entry.iov_base, entry.iov_len))
      return false;
  }
  return true;
}

// The position may be moved past the end; every failure returns -1 and leaves offset_ unchanged.
FileOffset StringFile::Seek(FileOffset offset, int whence) {
  size_t base_offset;
  switch (whence) {
    case SEEK_SET:
      base_offset = 0;
      break;
    case SEEK_CUR:
      base_offset = offset_;
      break;
    case SEEK_END:
      base_offset = string_.size();
      break;
    default:
      LOG(ERROR) << "Seek(): invalid whence " << whence;
      return -1;
  }

  // A base above kMaxOffset, such as SEEK_END on a longer string, cannot be expressed as a
  // FileOffset.
  if (base_offset > kMaxOffset) {
    LOG(ERROR) << "Seek(): base_offset " << base_offset
               << " invalid for FileOffset";
    return -1;
  }
  FileOffset new_offset;
  // __builtin_add_overflow returns true when the sum does not fit, for example a base of
  // kMaxOffset plus 1.
  if (__builtin_add_overflow(
          static_cast<FileOffset>(base_offset), offset, &new_offset)) {
    LOG(ERROR) << "Seek(): new_offset invalid";
    return -1;
  }
  // Example: with a size of 5, Seek(-6, SEEK_END) gives -1 and fails.
  if (new_offset < 0) {
    LOG(ERROR) << "Seek(): new_offset " << new_offset << " invalid for size_t";
    return -1;
  }
  // new_offset lies in 0..kMaxOffset here, which keeps the position invariant.
  offset_ = static_cast<size_t>(new_offset);
  return new_offset;
}

}  // namespace wrenfold
