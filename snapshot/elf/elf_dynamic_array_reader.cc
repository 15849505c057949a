// Copyright 2026 The Wrenfold Authors

#include "snapshot/elf/elf_dynamic_array_reader.h"

#include <elf.h>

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
  const VMSize max_entries = size / sizeof(Dyn);
  for (VMSize index = 0;; ++index) {
    if (index >= max_entries || index >= ElfDynamicArrayReader::kMaxEntries) {
      LOG(ERROR) << "missing DT_NULL";
      return false;
    }

    Dyn entry;
    if (!memory.Read(address + index * sizeof(Dyn), sizeof(entry), &entry)) {
      return false;
    }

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
