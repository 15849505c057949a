// Copyright 2026 The Wrenfold Authors

#include "base/strings/string_number_conversions.h"

#include <ctype.h>

#include <limits>
#include <type_traits>

namespace wrenfold::base {

namespace {

// Applies the sign to each digit as it is added, so a negative number is built downward towards
// kMin. This lets the minimum parse without ever holding its positive counterpart, which is out of
// range.
template <typename T>
bool StringToIntegral(std::string_view input, T* output) {
  size_t pos = 0;
  bool valid = true;
  // Leading white space is stepped over, so the output still gets the number, but it clears
  // |valid|.
  while (pos < input.size() && isspace(static_cast<unsigned char>(input[pos]))) {
    valid = false;
    ++pos;
  }

  bool negative = false;
  if (pos < input.size() && (input[pos] == '+' || input[pos] == '-')) {
    negative = input[pos] == '-';
    ++pos;
  }
  // For unsigned types a "-" fails before any digit is read, so "-0" also returns false with an
  // output of 0.
  if constexpr (!std::is_signed_v<T>) {
    if (negative) {
      *output = 0;
      return false;
    }
  }

  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();
  T value = 0;
  size_t digits = 0;
  for (; pos < input.size(); ++pos) {
    char c = input[pos];
    if (c < '0' || c > '9') {
      valid = false;
      break;
    }
    T digit = static_cast<T>(c - '0');
    // For int, value -214748364 with digit 9 gives a bound of (kMin + 9) / 10 = -214748363, so the
    // value clamps to kMin. Digit 8 gives -214748364, passes, and lands exactly on kMin.
    if (negative) {
      // Truncating division rounds the negative bound towards zero, which is
      // the exact limit for |value| * 10 - |digit| >= kMin.
      if (value < (kMin + digit) / 10) {
        *output = kMin;
        return false;
      }
      value = static_cast<T>(value * 10 - digit);
    } else {
      // For int, value 214748364 with digit 8 gives a bound of (2147483647 - 8) / 10 = 214748363,
      // so the value clamps to kMax. Digit 7 passes and reaches kMax exactly.
      if (value > (kMax - digit) / 10) {
        *output = kMax;
        return false;
      }
      value = static_cast<T>(value * 10 + digit);
    }
    ++digits;
  }

  *output = value;
  // At least one digit is required, so "", "+" and "-" return false with the output left at 0.
  return valid && digits > 0;
}

}  // namespace

bool StringToInt(std::string_view input, int* output) {
  return StringToIntegral(input, output);
}

bool StringToUint(std::string_view input, unsigned int* output) {
  return StringToIntegral(input, output);
}

bool StringToInt64(std::string_view input, int64_t* output) {
  return StringToIntegral(input, output);
}

bool StringToUint64(std::string_view input, uint64_t* output) {
  return StringToIntegral(input, output);
}

bool StringToSizeT(std::string_view input, size_t* output) {
  return StringToIntegral(input, output);
}

}  // namespace wrenfold::base
