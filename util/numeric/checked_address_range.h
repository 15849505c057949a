// Copyright 2026 The Wrenfold Authors
//
// An address range of a traced process whose arithmetic is done in the
// process's own width, so that a 32-bit client's range that wraps past 4 GiB
// is invalid even though the values are carried in 64-bit types.

#ifndef WRENFOLD_UTIL_NUMERIC_CHECKED_ADDRESS_RANGE_H_
#define WRENFOLD_UTIL_NUMERIC_CHECKED_ADDRESS_RANGE_H_

#include <stdint.h>

#include <string>

#include "protocol/address_types.h"
#include "util/numeric/checked_range.h"

namespace wrenfold {
namespace internal {

template <class ValueType, class SizeType>
class CheckedAddressRangeGeneric {
 public:
  // A 32-bit range with base 0 and size 0.
  CheckedAddressRangeGeneric();
  CheckedAddressRangeGeneric(bool is_64_bit, ValueType base, SizeType size);

  // For a 32-bit range only the low 32 bits of |base| and |size| are stored;
  // the range is then not valid if either value had higher bits set.
  void SetRange(bool is_64_bit, ValueType base, SizeType size);

  ValueType Base() const;
  SizeType Size() const;
  // Base() + Size(), computed in the range's width.
  ValueType End() const;
  bool Is64Bit() const { return is_64_bit_; }

  // The values fitted the width and base + size does not wrap in it.
  bool IsValid() const;

  // False for a 32-bit range and a value that does not fit in 32 bits.
  bool ContainsValue(ValueType value) const;

  // |that| must have the same width as this range.
  bool ContainsRange(const CheckedAddressRangeGeneric& that) const;

  // "0x<base> + 0x<size> (32|64)", for log lines.
  std::string AsString() const;

 private:
  union {
    CheckedRange<uint32_t> range_32_;
    CheckedRange<uint64_t> range_64_;
  };
  bool is_64_bit_;
  bool range_ok_;
};

}  // namespace internal

// Address ranges of a traced process.
using CheckedVMAddressRange =
    internal::CheckedAddressRangeGeneric<VMAddress, VMSize>;

// The same type, as the memory map uses it (always 64-bit there).
using CheckedLinuxAddressRange =
    internal::CheckedAddressRangeGeneric<LinuxVMAddress, LinuxVMSize>;

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_NUMERIC_CHECKED_ADDRESS_RANGE_H_
