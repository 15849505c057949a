// Copyright 2026 The Wrenfold Authors
//
// A range of unsigned values (base and size) whose end can be tested for
// wrap-around before it is used.

#ifndef WRENFOLD_UTIL_NUMERIC_CHECKED_RANGE_H_
#define WRENFOLD_UTIL_NUMERIC_CHECKED_RANGE_H_

#include <limits>
#include <tuple>
#include <type_traits>

namespace wrenfold {

// [base, base + size). Nothing is checked on construction: ranges come from
// outside (a client's memory, a file), so callers ask IsValid() before they
// trust end().
template <typename ValueType, typename SizeType = ValueType>
class CheckedRange {
 public:
  static_assert(std::is_unsigned_v<ValueType> && std::is_unsigned_v<SizeType>,
                "ranges are over unsigned values");
  static_assert(sizeof(SizeType) <= sizeof(ValueType),
                "a size must fit the value type it is added to");

  CheckedRange(ValueType base, SizeType size) { SetRange(base, size); }

  void SetRange(ValueType base, SizeType size) {
    base_ = base;
    size_ = size;
  }

  ValueType base() const { return base_; }
  SizeType size() const { return size_; }

  // base + size, which wraps around when the range is not valid.
  ValueType end() const { return static_cast<ValueType>(base_ + size_); }

  // True when base + size does not exceed the largest ValueType.
  bool IsValid() const {
    return size_ <= std::numeric_limits<ValueType>::max() - base_;
  }

  // base <= value < end. Meaningful only for a valid range.
  bool ContainsValue(ValueType value) const {
    return value >= base_ && value < end();
  }

  // |that| lies entirely inside this range. Meaningful only when both are
  // valid.
  bool ContainsRange(const CheckedRange& that) const {
    return that.base_ >= base_ && that.end() <= end();
  }

  // Both ranges are non-empty and share at least one value.
  bool OverlapsRange(const CheckedRange& that) const {
    if (size_ == 0 || that.size_ == 0)
      return false;
    return base_ < that.end() && that.base_ < end();
  }

  // An order (by base, then size) so ranges can be kept in ordered sets.
  bool operator<(const CheckedRange& other) const {
    return std::tie(base_, size_) < std::tie(other.base_, other.size_);
  }
  bool operator==(const CheckedRange& other) const {
    return base_ == other.base_ && size_ == other.size_;
  }

 private:
  ValueType base_;
  SizeType size_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_NUMERIC_CHECKED_RANGE_H_
