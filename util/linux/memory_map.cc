// Copyright 2026 The Wrenfold Authors

#include "util/linux/memory_map.h"

#include <stdint.h>
#include <stdio.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <utility>

#include "base/logging.h"
#include "util/process/process_memory_linux.h"

namespace wrenfold {

namespace {

// The maps file is read again when a read comes back torn (the process's
// mappings changed while it was read); this bounds the attempts.
constexpr int kMaxReadAttempts = 3;

// Moves |*position| past the next |delimiter|, storing the text before it in
// |field| (a view into |text|). False when there is no delimiter.
bool ReadField(const std::string& text,
               size_t* position,
               char delimiter,
               std::string_view* field) {
  const size_t end = text.find(delimiter, *position);
  if (end == std::string::npos)
    return false;
  *field = std::string_view(text).substr(*position, end - *position);
  *position = end + 1;
  return true;
}

// |field| as a number in |base|, converted strictly: the whole field, at
// least one digit, no sign, no white space, no prefix, and no overflow. The
// maps file of a process with thousands of threads has thousands of lines,
// so this neither allocates nor goes through the locale.
template <typename T>
bool FieldToNumber(std::string_view field, int base, T* value) {
  if (field.empty())
    return false;
  T result;
  const auto [end, error] =
      std::from_chars(field.data(), field.data() + field.size(), result, base);
  if (error != std::errc() || end != field.data() + field.size())
    return false;
  *value = result;
  return true;
}

// Hexadecimal |field|, as the maps file writes addresses and offsets.
template <typename T>
bool HexToNumber(std::string_view field, T* value) {
  return FieldToNumber(field, 16, value);
}

// Walks a list of mappings from its last entry to its first.
class SparseReverseIterator final : public MemoryMap::Iterator {
 public:
  explicit SparseReverseIterator(
      std::vector<const MemoryMap::Mapping*> mappings)
      : mappings_(std::move(mappings)), position_(mappings_.size()) {}

  const MemoryMap::Mapping* Next() override {
    return position_ > 0 ? mappings_[--position_] : nullptr;
  }

  unsigned int Count() override { return static_cast<unsigned int>(position_); }

 private:
  std::vector<const MemoryMap::Mapping*> mappings_;
  size_t position_;  // one past the next entry to return
};

}  // namespace

MemoryMap::Mapping::Mapping()
    : name(),
      range(true, 0, 0),
      offset(0),
      device(0),
      inode(0),
      readable(false),
      writable(false),
      executable(false),
      shareable(false) {}

bool MemoryMap::Mapping::Equals(const Mapping& other) const {
  return range.Base() == other.range.Base() &&
         range.Size() == other.range.Size() && name == other.name &&
         offset == other.offset && device == other.device &&
         inode == other.inode && readable == other.readable &&
         writable == other.writable && executable == other.executable &&
         shareable == other.shareable;
}

MemoryMap::MemoryMap() : mappings_(), connection_(nullptr) {}

MemoryMap::~MemoryMap() = default;

bool MemoryMap::Initialize(PtraceConnection* connection) {
  connection_ = connection;
  char path[32];
  snprintf(path, sizeof(path), "/proc/%d/maps", connection->GetProcessID());

  for (int attempt = 0; attempt < kMaxReadAttempts; ++attempt) {
    std::string contents;
    if (!connection->ReadFileContents(base::FilePath(path), &contents))
      return false;
    switch (Parse(contents)) {
      case ParseResult::kEndOfFile:
        return true;
      case ParseResult::kError:
        return false;
      case ParseResult::kRetry:
      case ParseResult::kLineDone:
        break;
    }
  }
  LOG(ERROR) << "retry count exceeded";
  return false;
}

MemoryMap::ParseResult MemoryMap::Parse(const std::string& contents) {
  mappings_.clear();
  // One mapping per line at most; sized once rather than grown.
  mappings_.reserve(
      static_cast<size_t>(std::count(contents.begin(), contents.end(), '\n')));
  size_t position = 0;
  ParseResult result;
  do {
    result = ParseLine(contents, &position);
  } while (result == ParseResult::kLineDone);
  return result;
}

MemoryMap::ParseResult MemoryMap::ParseLine(const std::string& contents,
                                            size_t* position) {
  if (*position >= contents.size())
    return ParseResult::kEndOfFile;

  std::string_view field;
  LinuxVMAddress start;
  if (!ReadField(contents, position, '-', &field) ||
      !HexToNumber(field, &start)) {
    LOG(ERROR) << "format error";
    return ParseResult::kError;
  }

  if (!mappings_.empty() && start < mappings_.back().range.End()) {
    // Out of order: the mappings changed while the file was read.
    return ParseResult::kRetry;
  }

  LinuxVMAddress end;
  if (!ReadField(contents, position, ' ', &field) ||
      !HexToNumber(field, &end) || end < start) {
    LOG(ERROR) << "format error";
    return ParseResult::kError;
  }

  if (end == start) {
    // An empty mapping adds nothing; skip the rest of its line.
    if (!ReadField(contents, position, '\n', &field)) {
      LOG(ERROR) << "format error";
      return ParseResult::kError;
    }
    return ParseResult::kLineDone;
  }

  Mapping mapping;
  mapping.range.SetRange(true, start, end - start);

  if (!ReadField(contents, position, ' ', &field) || field.size() != 4) {
    LOG(ERROR) << "format error";
    return ParseResult::kError;
  }
  if ((field[0] != 'r' && field[0] != '-') ||
      (field[1] != 'w' && field[1] != '-') ||
      (field[2] != 'x' && field[2] != '-') ||
      (field[3] != 's' && field[3] != 'S' && field[3] != 'p')) {
    LOG(ERROR) << "format error";
    return ParseResult::kError;
  }
  mapping.readable = field[0] == 'r';
  mapping.writable = field[1] == 'w';
  mapping.executable = field[2] == 'x';
  mapping.shareable = field[3] != 'p';

  uint64_t offset;
  if (!ReadField(contents, position, ' ', &field) ||
      !HexToNumber(field, &offset) ||
      offset > static_cast<uint64_t>(std::numeric_limits<off64_t>::max())) {
    LOG(ERROR) << "format error";
    return ParseResult::kError;
  }
  mapping.offset = static_cast<off64_t>(offset);

  uint32_t major;
  uint32_t minor;
  if (!ReadField(contents, position, ':', &field) || field.size() < 2 ||
      !HexToNumber(field, &major) ||
      !ReadField(contents, position, ' ', &field) || field.size() < 2 ||
      !HexToNumber(field, &minor)) {
    LOG(ERROR) << "format error";
    return ParseResult::kError;
  }
  mapping.device = makedev(major, minor);

  unsigned long inode;
  if (!ReadField(contents, position, ' ', &field) ||
      !FieldToNumber(field, 10, &inode)) {
    LOG(ERROR) << "format error";
    return ParseResult::kError;
  }
  mapping.inode = inode;

  if (!ReadField(contents, position, '\n', &field)) {
    LOG(ERROR) << "format error";
    return ParseResult::kError;
  }
  const size_t name_start = field.find_first_not_of(' ');
  if (name_start != std::string::npos)
    mapping.name = std::string(field.substr(name_start));

  mappings_.push_back(std::move(mapping));
  return ParseResult::kLineDone;
}

const MemoryMap::Mapping* MemoryMap::FindMapping(
    LinuxVMAddress address) const {
  address = connection_->Memory()->PointerToAddress(address);
  const auto mapping = FirstMappingEndingAfter(address);
  if (mapping != mappings_.end() && mapping->range.ContainsValue(address))
    return &*mapping;
  return nullptr;
}

const MemoryMap::Mapping* MemoryMap::FindMappingAbove(
    LinuxVMAddress address) const {
  address = connection_->Memory()->PointerToAddress(address);
  auto mapping = FirstMappingEndingAfter(address);
  if (mapping != mappings_.end() && mapping->range.Base() <= address)
    ++mapping;  // the one that holds |address|
  return mapping != mappings_.end() ? &*mapping : nullptr;
}

std::vector<MemoryMap::Mapping>::const_iterator
MemoryMap::FirstMappingEndingAfter(LinuxVMAddress address) const {
  // Parse() keeps the mappings ascending and apart, so their ends ascend
  // too. A capture looks up every thread's registers; a process with a
  // thousand threads has thousands of mappings.
  return std::partition_point(
      mappings_.begin(), mappings_.end(), [address](const Mapping& mapping) {
        return mapping.range.End() <= address;
      });
}

const MemoryMap::Mapping* MemoryMap::FindMappingWithName(
    const std::string& name) const {
  for (const Mapping& mapping : mappings_) {
    if (mapping.name == name)
      return &mapping;
  }
  return nullptr;
}

std::vector<CheckedRange<VMAddress, VMSize>> MemoryMap::GetReadableRanges(
    const CheckedRange<VMAddress, VMSize>& range) const {
  using Range = CheckedRange<VMAddress, VMSize>;
  // A range that wraps past the top of the address space ends there.
  const VMAddress range_end =
      range.IsValid() ? range.end() : std::numeric_limits<VMAddress>::max();

  std::vector<Range> kept;
  // A mapping that only touches range.base covers none of it; keeping it
  // would add an empty range to the result.
  for (auto it = FirstMappingEndingAfter(range.base());
       it != mappings_.end() && it->range.Base() < range_end;
       ++it) {
    const Mapping& mapping = *it;
    if (!mapping.readable)
      continue;
    if (mapping.inode == 0 && mapping.name == "[vvar]")
      continue;
    kept.emplace_back(mapping.range.Base(), mapping.range.Size());
  }
  if (kept.empty())
    return {};

  Range& first = kept.front();
  if (first.base() < range.base())
    first.SetRange(range.base(), first.end() - range.base());
  Range& last = kept.back();
  if (last.end() > range_end)
    last.SetRange(last.base(), range_end - last.base());

  std::vector<Range> result;
  for (const Range& piece : kept) {
    if (!result.empty() && result.back().end() == piece.base()) {
      Range& back = result.back();
      back.SetRange(back.base(), back.size() + piece.size());
    } else {
      result.push_back(piece);
    }
  }
  return result;
}

std::unique_ptr<MemoryMap::Iterator> MemoryMap::FindFilePossibleMmapStarts(
    const Mapping& mapping) const {
  std::vector<const Mapping*> possible_starts;

  if (mapping.device == 0 && mapping.inode == 0) {
    // Anonymous memory has no file image: only the mapping itself.
    for (const Mapping& candidate : mappings_) {
      if (candidate.Equals(mapping)) {
        possible_starts.push_back(&candidate);
        return std::make_unique<SparseReverseIterator>(
            std::move(possible_starts));
      }
    }
    LOG(ERROR) << "mapping not found";
    return std::make_unique<SparseReverseIterator>(
        std::vector<const Mapping*>());
  }

  for (const Mapping& candidate : mappings_) {
    if (candidate.device == mapping.device &&
        candidate.inode == mapping.inode && candidate.offset == 0) {
      possible_starts.push_back(&candidate);
    }
    if (candidate.Equals(mapping)) {
      return std::make_unique<SparseReverseIterator>(
          std::move(possible_starts));
    }
  }
  LOG(ERROR) << "mapping not found";
  return std::make_unique<SparseReverseIterator>(
      std::vector<const Mapping*>());
}

}  // namespace wrenfold
