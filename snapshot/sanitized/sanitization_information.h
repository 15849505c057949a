// Copyright 2026 The Wrenfold Authors
//
// The records a client leaves in its own memory to ask for a sanitized
// report, and the readers of its allow-lists. The records are little-endian
// and the same for 32-bit and 64-bit clients: their addresses and sizes are
// 64-bit fields. Only the annotation-name list holds pointers of the
// client's own width.

#ifndef WRENFOLD_SNAPSHOT_SANITIZED_SANITIZATION_INFORMATION_H_
#define WRENFOLD_SNAPSHOT_SANITIZED_SANITIZATION_INFORMATION_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "protocol/address_types.h"
#include "util/process/process_memory_range.h"

namespace wrenfold {

// Packed: the record is 25 bytes in the client's memory.
#pragma pack(push, 1)

// What the client asks to keep. Named by the address in a dump request or
// by --sanitization-information.
struct SanitizationInformation {
  // An array of pointers (client width) to annotation-name patterns, ended
  // by a null pointer; 0: annotations are not filtered.
  VMAddress allowed_annotations_address;
  // An address inside the module that the crash must involve; 0: none.
  VMAddress target_module_address;
  // A SanitizationAllowedMemoryRanges record; 0: no memory is allowed.
  VMAddress allowed_memory_ranges_address;
  // Non-zero: thread stacks keep only small numbers and pointers into
  // modules and stacks.
  uint8_t sanitize_stacks;
};
static_assert(sizeof(SanitizationInformation) == 25);
static_assert(offsetof(SanitizationInformation, sanitize_stacks) == 24);

#pragma pack(pop)

// The memory that direct reads (and the exception's captured windows) may
// come from.
struct SanitizationAllowedMemoryRanges {
  struct Range {
    VMAddress base;
    VMSize length;
  };
  static_assert(sizeof(Range) == 16);

  VMAddress entries;  // address of an array of Range
  VMSize size;        // number of entries
};
static_assert(sizeof(SanitizationAllowedMemoryRanges) == 16);

// The most memory ranges a client may allow.
constexpr size_t kMaxAllowedMemoryRanges = 256;

// The most annotation names a client may allow. Real lists hold a handful;
// the bound keeps a list without its null terminator from being walked
// through the client's whole address space.
constexpr size_t kMaxAllowedAnnotations = 1024;

// An allowed name's terminator must lie within this many bytes, the limit
// of an annotation's name in the client library.
constexpr VMSize kAllowedAnnotationNameMaxLength = 256;

// Reads the annotation-name list at |list_address| through |memory|, whose
// width is the client's. Address 0 leaves |allowed_annotations| as it is
// (no filtering). Fails, with |allowed_annotations| unchanged, on any
// unreadable pointer or name, a name without a terminator within
// kAllowedAnnotationNameMaxLength bytes, or more than
// kMaxAllowedAnnotations names; the failed read or the bound logs.
bool ReadAllowedAnnotations(const ProcessMemoryRange& memory,
                            VMAddress list_address,
                            std::vector<std::string>* allowed_annotations);

// Reads the SanitizationAllowedMemoryRanges record at |list_address| into
// half-open pairs (first, end), in order. Address 0 or a size of 0 gives no
// ranges. Fails, with |allowed_memory_ranges| empty, on unreadable memory,
// more than kMaxAllowedMemoryRanges entries, or an entry that does not fit
// the client's address width; each logs one line.
bool ReadAllowedMemoryRanges(
    const ProcessMemoryRange& memory,
    VMAddress list_address,
    std::vector<std::pair<VMAddress, VMAddress>>* allowed_memory_ranges);

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_SANITIZED_SANITIZATION_INFORMATION_H_
