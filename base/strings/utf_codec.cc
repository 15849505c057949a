// Copyright 2026 The Wrenfold Authors

#include "base/strings/utf_codec.h"

#include <stdint.h>

namespace wrenfold::base {
namespace internal {

namespace {

// High surrogates, D800 to DBFF, open a UTF-16 pair, and low surrogates, DC00 to DFFF, close it.
bool IsHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

// The lead byte fixes the trail count and the payload bits it contributes (5, 4 or 3); each trail
// byte then shifts in 6 more bits. For E2 82 AC the value goes 0x2, then 0x82, then 0x20AC.
bool DecodeUTF8(std::string_view text, size_t* pos, char32_t* code_point) {
  const uint8_t lead = static_cast<uint8_t>(text[*pos]);
  // The position moves past the lead byte before any check, so every call consumes at least one
  // byte even when it fails.
  ++*pos;
  if (lead < 0x80) {
    *code_point = lead;
    return true;
  }

  // The well-formed sequences by lead byte. The range allowed for the second
  // byte excludes overlong forms, surrogates and values above U+10FFFF; every
  // later byte is a plain continuation byte.
  size_t trail_count;
  uint8_t second_low = 0x80;
  uint8_t second_high = 0xBF;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail_count = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail_count = 2;
    value = lead & 0x0F;
    // After E0 the second byte must be at least A0, which excludes overlong forms below U+0800.
    // After ED it must be at most 9F, which excludes the surrogates.
    if (lead == 0xE0)
      second_low = 0xA0;
    else if (lead == 0xED)
      second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail_count = 3;
    value = lead & 0x07;
    // After F0 the second byte must be at least 90, so nothing is overlong below U+10000. After F4
    // it must be at most 8F, so nothing exceeds U+10FFFF.
    if (lead == 0xF0)
      second_low = 0x90;
    else if (lead == 0xF4)
      second_high = 0x8F;
  } else {
    // A continuation byte, C0, C1 or F5-FF: never part of a sequence.
    return false;
  }

  for (size_t i = 0; i < trail_count; ++i) {
    // Text that ends in the middle of a sequence fails with the position at the end, so the
    // truncated prefix counts as one ill-formed subpart.
    if (*pos >= text.size())
      return false;
    const uint8_t byte = static_cast<uint8_t>(text[*pos]);
    const uint8_t low = i == 0 ? second_low : 0x80;
    const uint8_t high = i == 0 ? second_high : 0xBF;
    if (byte < low || byte > high)
      return false;  // The offending byte starts the next sequence.
    value = (value << 6) | (byte & 0x3F);
    ++*pos;
  }
  *code_point = value;
  return true;
}

// A leading low surrogate, or a high surrogate with no low one after it, fails after consuming one
// unit. The unit that follows is left for the next call.
bool DecodeUTF16(std::u16string_view text, size_t* pos, char32_t* code_point) {
  const char32_t unit = text[*pos];
  ++*pos;
  if (IsLowSurrogate(unit))
    return false;
  if (!IsHighSurrogate(unit)) {
    *code_point = unit;
    return true;
  }
  // For the pair D83D DE00 the result is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if (*pos >= text.size() || !IsLowSurrogate(text[*pos]))
    return false;
  *code_point = 0x10000 + ((unit - 0xD800) << 10) + (text[*pos] - 0xDC00);
  ++*pos;
  return true;
}

// The number of bytes follows from the value's thresholds. For example, U+00E9 is below 0x800 and
// becomes C3 A9 (0xC0 | 0x03, then 0x80 | 0x29).
void AppendUTF8(char32_t c, std::string* output) {
  if (c < 0x80) {
    output->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    output->push_back(static_cast<char>(0xC0 | (c >> 6)));
    output->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    output->push_back(static_cast<char>(0xE0 | (c >> 12)));
    output->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    output->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    output->push_back(static_cast<char>(0xF0 | (c >> 18)));
    output->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    output->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    output->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Values from 0x10000 up are reduced to 20 bits. The top 10 bits go into a high surrogate and the
// low 10 into a low one, so U+1F600 becomes D83D DE00.
void AppendUTF16(char32_t c, std::u16string* output) {
  if (c < 0x10000) {
    output->push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    output->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    output->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace internal
}  // namespace wrenfold::base
