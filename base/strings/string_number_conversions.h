// Copyright 2026 The Wrenfold Authors
//
// Decimal text to integer, for text this program controls the form of (proc
// files, its own file names). Every function stores its best effort in
// |output| even when it returns false:
//  - leading white space is skipped, but makes the result false;
//  - an optional "+" or "-" follows (a "-" always fails for unsigned types,
//    with the output 0);
//  - digits accumulate up to the first non-digit; a non-digit, or no digit at
//    all, makes the result false with the output holding the digits before it;
//  - on overflow the output is clamped to the type's limit and the result is
//    false.

#ifndef WRENFOLD_BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
#define WRENFOLD_BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_

#include <stddef.h>
#include <stdint.h>

#include <string_view>

namespace wrenfold::base {

bool StringToInt(std::string_view input, int* output);
bool StringToUint(std::string_view input, unsigned int* output);
bool StringToInt64(std::string_view input, int64_t* output);
bool StringToUint64(std::string_view input, uint64_t* output);
bool StringToSizeT(std::string_view input, size_t* output);

}  // namespace wrenfold::base

#endif  // WRENFOLD_BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
