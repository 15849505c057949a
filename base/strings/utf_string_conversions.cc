// Copyright 2026 The Wrenfold Authors

#include "base/strings/utf_string_conversions.h"

#include "base/strings/utf_codec.h"

namespace wrenfold::base {

// Decodes one code point at a time and appends its UTF-16 form. Each failed decode appends one
// U+FFFD and clears the result, and decoding resumes after the ill-formed subpart.
bool UTF8ToUTF16(const char* src, size_t src_len, std::u16string* output) {
  const std::string_view text(src, src_len);
  // UTF-8 never needs more UTF-16 units than it has bytes, even counting replacements, so
  // reserving |src_len| more covers the whole append.
  output->reserve(output->size() + src_len);
  bool well_formed = true;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    if (!internal::DecodeUTF8(text, &pos, &c)) {
      c = internal::kUnicodeReplacementCharacter;
      well_formed = false;
    }
    internal::AppendUTF16(c, output);
  }
  return well_formed;
}

bool UTF16ToUTF8(const char16_t* src, size_t src_len, std::string* output) {
  const std::u16string_view text(src, src_len);
  // This is only a lower bound: one UTF-16 unit can need up to three UTF-8 bytes, so the string
  // may still grow.
  output->reserve(output->size() + src_len);
  bool well_formed = true;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    if (!internal::DecodeUTF16(text, &pos, &c)) {
      c = internal::kUnicodeReplacementCharacter;
      well_formed = false;
    }
    internal::AppendUTF8(c, output);
  }
  return well_formed;
}

// Drops the well-formedness flag; replacement happens all the same.
std::u16string UTF8ToUTF16(std::string_view utf8) {
  std::u16string result;
  UTF8ToUTF16(utf8.data(), utf8.size(), &result);
  return result;
}

std::string UTF16ToUTF8(std::u16string_view utf16) {
  std::string result;
  UTF16ToUTF8(utf16.data(), utf16.size(), &result);
  return result;
}

}  // namespace wrenfold::base
