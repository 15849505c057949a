// Copyright 2026 The Wrenfold Authors

#include "snapshot/elf/elf_dynamic_array_reader.h"

#include <elf.h>

#include <algorithm>
#include <type_traits>

namespace wrenfold {

namespace {

// Reads entries of type Dyn (Elf32_Dyn or Elf64_Dyn) into |values|.
template <typename Dyn>
bool ReadEntries(const ProcessMemoryRange& memory,
                 VMAddress address,
                 VMSize size,
                 std::map<uint64_t, uint64_t>* values) {
  std::map<uint64_t, uint64_t> local_values;
  // The entry count is bounded by the segment and by kMaxEntries, whichever
  // is smaller; a segment size near 2^64 cannot make this loop long.
  const VMSize max_entries = std::min<VMSize>(
      size / sizeof(Dyn), ElfDynamicArrayReader::kMaxEntries);

  // Entries are read a chunk at a time: every read of another process's
  // memory is a system call, and a library's array has a few dozen entries.
  constexpr VMSize kChunkEntries = 32;
  Dyn chunk[kChunkEntries];
  VMSize chunk_start = 0;
  VMSize chunk_count = 0;
  for (VMSize index = 0;; ++index) {
    if (index >= max_entries) {
      LOG(ERROR) << "missing DT_NULL";
      return false;
    }

    if (index >= chunk_start + chunk_count) {
      chunk_start = index;
      chunk_count = std::min(kChunkEntries, max_entries - index);
      if (!memory.Read(address + index * sizeof(Dyn),
                       chunk_count * sizeof(Dyn), chunk)) {
        // The chunk may run past the readable end of a segment whose array
        // ends earlier; go on one entry at a time, as far as it reads.
        chunk_count = 1;
        if (!memory.Read(address + index * sizeof(Dyn), sizeof(Dyn), chunk)) {
          return false;
        }
      }
    }
    const Dyn& entry = chunk[index - chunk_start];

    // Tags are handled as unsigned; no defined tag is negative.
    using UnsignedTag = std::make_unsigned_t<decltype(entry.d_tag)>;
    const uint64_t tag = static_cast<UnsignedTag>(entry.d_tag);
    switch (tag) {
      case DT_NULL:
        values->swap(local_values);
        return true;
      case DT_NEEDED:
        // There may be any number of these; their names are not needed.
        break;
      default: {
        const auto inserted = local_values.insert({tag, entry.d_un.d_val});
        if (!inserted.second) {
          inserted.first->second = entry.d_un.d_val;
          LOG(ERROR) << "duplicate dynamic array entry";
          return false;
        }
      }
    }
  }
}

}  // namespace

ElfDynamicArrayReader::ElfDynamicArrayReader() : values_() {}

ElfDynamicArrayReader::~ElfDynamicArrayReader() = default;

bool ElfDynamicArrayReader::Initialize(const ProcessMemoryRange& memory,
                                       VMAddress address,
                                       VMSize size) {
  return memory.Is64Bit()
             ? ReadEntries<Elf64_Dyn>(memory, address, size, &values_)
             : ReadEntries<Elf32_Dyn>(memory, address, size, &values_);
}

}  // namespace wrenfold
