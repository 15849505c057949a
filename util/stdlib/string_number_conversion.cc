// Copyright 2026 The Wrenfold Authors

#include "util/stdlib/string_number_conversion.h"

#include <errno.h>
#include <stdlib.h>

#include <string>
#include <type_traits>
#include <utility>

namespace wrenfold {

namespace {

// The library converter for each width, and the type it produces.
template <typename T>
struct Converter;

template <>
struct Converter<long> {
  static long Convert(const char* s, char** end) { return strtol(s, end, 0); }
};
template <>
struct Converter<unsigned long> {
  static unsigned long Convert(const char* s, char** end) {
    return strtoul(s, end, 0);
  }
};
template <>
struct Converter<long long> {
  static long long Convert(const char* s, char** end) {
    return strtoll(s, end, 0);
  }
};
template <>
struct Converter<unsigned long long> {
  static unsigned long long Convert(const char* s, char** end) {
    return strtoull(s, end, 0);
  }
};

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Converts with the library type |Wide|, then narrows to |T| if in range.
template <typename Wide, typename T>
bool Convert(std::string_view string, T* number) {
  if (string.empty() || IsWhiteSpace(string[0]))
    return false;
  // strtoul and friends accept "-1" and negate it; an unsigned target takes
  // no sign of that kind.
  if (!std::is_signed_v<T> && string[0] == '-')
    return false;

  // The library functions need a terminated string; an embedded NUL then
  // ends the conversion early and is caught by the end check below.
  const std::string terminated(string);
  char* end;
  errno = 0;
  const Wide result = Converter<Wide>::Convert(terminated.c_str(), &end);
  if (errno == ERANGE)
    return false;
  if (end != terminated.c_str() + terminated.size())
    return false;
  if (!std::in_range<T>(result))
    return false;
  *number = static_cast<T>(result);
  return true;
}

}  // namespace

bool StringToNumber(std::string_view string, int* number) {
  return Convert<long>(string, number);
}

bool StringToNumber(std::string_view string, unsigned int* number) {
  return Convert<unsigned long>(string, number);
}

bool StringToNumber(std::string_view string, long* number) {
  return Convert<long>(string, number);
}

bool StringToNumber(std::string_view string, unsigned long* number) {
  return Convert<unsigned long>(string, number);
}

bool StringToNumber(std::string_view string, long long* number) {
  return Convert<long long>(string, number);
}

bool StringToNumber(std::string_view string, unsigned long long* number) {
  return Convert<unsigned long long>(string, number);
}

}  // namespace wrenfold
