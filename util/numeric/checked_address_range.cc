// Copyright 2026 The Wrenfold Authors

#include "util/numeric/checked_address_range.h"

#include <inttypes.h>
#include <stdio.h>

#include <limits>

namespace wrenfold {
namespace internal {

namespace {

template <typename T>
bool FitsIn32Bits(T value) {
  return value <= std::numeric_limits<uint32_t>::max();
}

}  // namespace

template <class ValueType, class SizeType>
CheckedAddressRangeGeneric<ValueType, SizeType>::CheckedAddressRangeGeneric()
    : range_32_(0, 0), is_64_bit_(false), range_ok_(true) {}

template <class ValueType, class SizeType>
CheckedAddressRangeGeneric<ValueType, SizeType>::CheckedAddressRangeGeneric(
    bool is_64_bit,
    ValueType base,
    SizeType size)
    : range_32_(0, 0), is_64_bit_(false), range_ok_(true) {
  SetRange(is_64_bit, base, size);
}

template <class ValueType, class SizeType>
void CheckedAddressRangeGeneric<ValueType, SizeType>::SetRange(bool is_64_bit,
                                                               ValueType base,
                                                               SizeType size) {
  is_64_bit_ = is_64_bit;
  if (is_64_bit_) {
    range_64_ = CheckedRange<uint64_t>(base, size);
    range_ok_ = true;
  } else {
    range_32_ = CheckedRange<uint32_t>(static_cast<uint32_t>(base),
                                       static_cast<uint32_t>(size));
    range_ok_ = FitsIn32Bits(base) && FitsIn32Bits(size);
  }
}

template <class ValueType, class SizeType>
ValueType CheckedAddressRangeGeneric<ValueType, SizeType>::Base() const {
  return is_64_bit_ ? range_64_.base() : range_32_.base();
}

template <class ValueType, class SizeType>
SizeType CheckedAddressRangeGeneric<ValueType, SizeType>::Size() const {
  return is_64_bit_ ? range_64_.size() : range_32_.size();
}

template <class ValueType, class SizeType>
ValueType CheckedAddressRangeGeneric<ValueType, SizeType>::End() const {
  return is_64_bit_ ? range_64_.end() : range_32_.end();
}

template <class ValueType, class SizeType>
bool CheckedAddressRangeGeneric<ValueType, SizeType>::IsValid() const {
  return range_ok_ && (is_64_bit_ ? range_64_.IsValid() : range_32_.IsValid());
}

template <class ValueType, class SizeType>
bool CheckedAddressRangeGeneric<ValueType, SizeType>::ContainsValue(
    ValueType value) const {
  if (is_64_bit_)
    return range_64_.ContainsValue(value);
  if (!FitsIn32Bits(value))
    return false;
  return range_32_.ContainsValue(static_cast<uint32_t>(value));
}

template <class ValueType, class SizeType>
bool CheckedAddressRangeGeneric<ValueType, SizeType>::ContainsRange(
    const CheckedAddressRangeGeneric& that) const {
  // Both ranges come from the same client, so they share a width; comparing
  // across widths would mix members of the union.
  if (is_64_bit_ != that.is_64_bit_)
    return false;
  return is_64_bit_ ? range_64_.ContainsRange(that.range_64_)
                    : range_32_.ContainsRange(that.range_32_);
}

template <class ValueType, class SizeType>
std::string CheckedAddressRangeGeneric<ValueType, SizeType>::AsString() const {
  char buffer[64];
  snprintf(buffer,
           sizeof(buffer),
           "0x%" PRIx64 " + 0x%" PRIx64 " (%s)",
           static_cast<uint64_t>(Base()),
           static_cast<uint64_t>(Size()),
           is_64_bit_ ? "64" : "32");
  return buffer;
}

template class CheckedAddressRangeGeneric<VMAddress, VMSize>;

}  // namespace internal
}  // namespace wrenfold
