// Copyright 2026 The Wrenfold Authors

#include "snapshot/sanitized/sanitization_information.h"

#include <limits>

#include "base/logging.h"

namespace wrenfold {

// Reads a zero-terminated array of pointers to C strings, in the target's pointer width. The
// output is replaced only when the terminator is found; it is left as it was on a zero address or
// on any failure.
bool ReadAllowedAnnotations(const ProcessMemoryRange& memory,
                            VMAddress list_address,
                            std::vector<std::string>* allowed_annotations) {
  if (list_address == 0)
    return true;

  // The width comes from the target, not from this process: a 32-bit target has 4-byte pointers.
  const VMSize pointer_size = memory.Is64Bit() ? 8 : 4;
  std::vector<std::string> names;
  // One more slot than names allowed: that one must hold the terminator.
  for (size_t index = 0; index <= kMaxAllowedAnnotations; ++index) {
    const VMSize offset = index * pointer_size;
    // Refuses a slot whose address, list_address + offset, would wrap past the largest VMAddress.
    if (offset > std::numeric_limits<VMAddress>::max() - list_address) {
      LOG(ERROR) << "read out of range";
      return false;
    }
    // Little-endian: a 32-bit pointer fills the low half.
    VMAddress name_address = 0;
    if (!memory.Read(list_address + offset, pointer_size, &name_address))
      return false;
    if (name_address == 0) {
      *allowed_annotations = std::move(names);
      return true;
    }
    // The extra slot held a name pointer instead of the terminator, so the list is too long.
    if (index == kMaxAllowedAnnotations)
      break;
    std::string name;
    // If any name fails to read, the whole list fails and the names read so far are dropped.
    if (!memory.ReadCStringSizeLimited(
            name_address, kAllowedAnnotationNameMaxLength, &name)) {
      return false;
    }
    names.push_back(std::move(name));
  }
  LOG(ERROR) << "allowed annotation list exceeded maximum of "
             << kMaxAllowedAnnotations << " names";
  return false;
}

bool ReadAllowedMemoryRanges(
    const ProcessMemoryRange& memory,
    VMAddress list_address,
    std::vector<std::pair<VMAddress, VMAddress>>* allowed_memory_ranges) {
  // The output is cleared first, so every failure leaves it empty. A zero address means there is
  // no list, which also gives an empty result.
  allowed_memory_ranges->clear();
  if (list_address == 0)
    return true;

  SanitizationAllowedMemoryRanges list;
  if (!memory.Read(list_address, sizeof(list), &list)) {
    LOG(ERROR) << "Failed to read allowed memory ranges";
    return false;
  }
  if (list.size == 0)
    return true;
  if (list.size > kMaxAllowedMemoryRanges) {
    LOG(ERROR) << "list exceeded maximum, size=" << list.size;
    return false;
  }

  // At most 4 KiB, so the size cannot overflow.
  std::vector<SanitizationAllowedMemoryRanges::Range> entries(
      static_cast<size_t>(list.size));
  if (!memory.Read(list.entries,
                   list.size * sizeof(SanitizationAllowedMemoryRanges::Range),
                   entries.data())) {
    LOG(ERROR) << "Failed to read allowed memory ranges";
    return false;
  }

  // Each range must fit the target's address width. For a 32-bit target, base 0xfffff000 with
  // length 0x1000 leaves only 0xfff below max, so that range is refused and the whole list fails.
  const VMAddress max = memory.Is64Bit() ? std::numeric_limits<uint64_t>::max()
                                         : std::numeric_limits<uint32_t>::max();
  std::vector<std::pair<VMAddress, VMAddress>> ranges;
  ranges.reserve(entries.size());
  for (const SanitizationAllowedMemoryRanges::Range& entry : entries) {
    if (entry.base > max || entry.length > max - entry.base) {
      LOG(ERROR) << "Invalid range: base=" << entry.base
                 << " length=" << entry.length;
      return false;
    }
    // Stored half-open as [base, base + length), the form ProcessMemorySanitized::Allows checks.
    ranges.emplace_back(entry.base, entry.base + entry.length);
  }
  *allowed_memory_ranges = std::move(ranges);
  return true;
}

}  // namespace wrenfold
