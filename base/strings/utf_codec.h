// Copyright 2026 The Wrenfold Authors
//
// One-code-point UTF-8 and UTF-16 decoding and encoding, shared by the UTF
// conversions and the wildcard matcher. Ill-formed input is consumed one
// maximal ill-formed subpart at a time (the longest prefix of a sequence that
// could still have become well-formed, at least one code unit), so that a
// caller replacing each failure with U+FFFD follows the Unicode standard's
// recommended practice.

#ifndef WRENFOLD_BASE_STRINGS_UTF_CODEC_H_
#define WRENFOLD_BASE_STRINGS_UTF_CODEC_H_

#include <stddef.h>

#include <string>
#include <string_view>

namespace wrenfold::base {
namespace internal {

constexpr char32_t kUnicodeReplacementCharacter = 0xFFFD;

// Decodes the code point at |*pos| (which must be < text.size()). On a
// well-formed sequence, stores the code point, moves |*pos| past it and
// returns true. Otherwise moves |*pos| past the maximal ill-formed subpart and
// returns false.
bool DecodeUTF8(std::string_view text, size_t* pos, char32_t* code_point);

// The same for UTF-16: a surrogate pair gives one code point; an unpaired
// surrogate is one ill-formed code unit.
bool DecodeUTF16(std::u16string_view text, size_t* pos, char32_t* code_point);

// Append a scalar value (not a surrogate, at most U+10FFFF).
void AppendUTF8(char32_t code_point, std::string* output);
void AppendUTF16(char32_t code_point, std::u16string* output);

}  // namespace internal
}  // namespace wrenfold::base

#endif  // WRENFOLD_BASE_STRINGS_UTF_CODEC_H_
