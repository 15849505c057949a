// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_STDLIB_STRING_NUMBER_CONVERSION_H_
#define WRENFOLD_UTIL_STDLIB_STRING_NUMBER_CONVERSION_H_

#include <string_view>

namespace wrenfold {

// Strict conversion of a whole string to a number, for text from outside
// (command lines, annotations). "0x" introduces hexadecimal and a leading "0"
// octal; a leading "+" is accepted. Fails on an empty string, leading white
// space, a "-" for an unsigned type, a value out of the type's range, or any
// character after the number. |number| is written only on success.
bool StringToNumber(std::string_view string, int* number);
bool StringToNumber(std::string_view string, unsigned int* number);
bool StringToNumber(std::string_view string, long* number);
bool StringToNumber(std::string_view string, unsigned long* number);
bool StringToNumber(std::string_view string, long long* number);
bool StringToNumber(std::string_view string, unsigned long long* number);

}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_STDLIB_STRING_NUMBER_CONVERSION_H_
