// Copyright 2026 The Wrenfold Authors

#include "util/misc/lexing.h"

#include <stdint.h>
#include <string.h>

#include <string_view>
#include <type_traits>

#include "base/strings/string_number_conversions.h"

namespace wrenfold {

namespace {

// Overloads chosen by the pointer type, so AdvancePastNumber can call one name for every T it is
// instantiated with.
bool ConvertNumber(std::string_view text, int* value) {
  return base::StringToInt(text, value);
}

bool ConvertNumber(std::string_view text, unsigned int* value) {
  return base::StringToUint(text, value);
}

// On this platform the 64-bit integer types are long and unsigned long.
static_assert(std::is_same_v<long, int64_t>);
static_assert(std::is_same_v<unsigned long, uint64_t>);

bool ConvertNumber(std::string_view text, long* value) {
  return base::StringToInt64(text, value);
}

bool ConvertNumber(std::string_view text, unsigned long* value) {
  return base::StringToUint64(text, value);
}

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// When the text is shorter than the pattern, strncmp fails at the text's terminator; an empty
// pattern matches without moving.
bool AdvancePastPrefix(const char** input, const char* pattern) {
  const size_t length = strlen(pattern);
  if (strncmp(*input, pattern, length) != 0)
    return false;
  *input += length;
  return true;
}

template <typename T>
bool AdvancePastNumber(const char** input, T* value) {
  // Finds the end of the candidate span first and lets ConvertNumber reject an empty span, a lone
  // "-" or an out-of-range value. For example, "-5x" gives the span "-5", the value -5, and leaves
  // input at "x". For unsigned T a leading "-" is not taken, so "-5" yields an empty span and
  // fails.
  const char* end = *input;
  if (std::is_signed_v<T> && *end == '-')
    ++end;
  while (IsAsciiDigit(*end))
    ++end;
  T converted;
  if (!ConvertNumber(std::string_view(*input, end - *input), &converted))
    return false;
  *value = converted;
  *input = end;
  return true;
}

template bool AdvancePastNumber(const char** input, int* value);
template bool AdvancePastNumber(const char** input, unsigned int* value);
template bool AdvancePastNumber(const char** input, long* value);
template bool AdvancePastNumber(const char** input, unsigned long* value);

}  // namespace wrenfold
