// Copyright 2026 The Wrenfold Authors
//
// UTF-8 <-> UTF-16. The whole input is always converted: every ill-formed
// part (a bad UTF-8 sequence, an encoded surrogate, a value above U+10FFFF, an
// unpaired UTF-16 surrogate) becomes one U+FFFD per maximal ill-formed
// subpart, and the bool overloads then return false.

#ifndef WRENFOLD_BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
#define WRENFOLD_BASE_STRINGS_UTF_STRING_CONVERSIONS_H_

#include <stddef.h>

#include <string>
#include <string_view>

namespace wrenfold::base {

// Append the converted text to |output|; true when the input was well-formed.
bool UTF8ToUTF16(const char* src, size_t src_len, std::u16string* output);
bool UTF16ToUTF8(const char16_t* src, size_t src_len, std::string* output);

std::u16string UTF8ToUTF16(std::string_view utf8);
std::string UTF16ToUTF8(std::u16string_view utf16);

}  // namespace wrenfold::base

#endif  // WRENFOLD_BASE_STRINGS_UTF_STRING_CONVERSIONS_H_
