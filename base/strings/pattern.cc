// Copyright 2026 The Wrenfold Authors

#include "base/strings/pattern.h"

#include <stddef.h>

#include "base/strings/utf_codec.h"

namespace wrenfold::base {

namespace {

// A wildcard run holding a "*" allows any number of skipped characters.
constexpr ptrdiff_t kUnlimitedSkips = -1;

bool IsWildcard(char c) {
  return c == '*' || c == '?';
}

// Consumes the run of wildcards at |*p|; returns how many characters it lets
// the matcher skip.
ptrdiff_t EatWildcards(std::string_view pattern, size_t* p) {
  ptrdiff_t question_marks = 0;
  bool asterisk = false;
  for (; *p < pattern.size() && IsWildcard(pattern[*p]); ++*p) {
    if (pattern[*p] == '*')
      asterisk = true;
    else
      ++question_marks;
  }
  return asterisk ? kUnlimitedSkips : question_marks;
}

enum class SegmentResult {
  kMatched,      // up to the next wildcard, or both texts ended together
  kMismatch,     // a character differs, or the string goes on past the pattern
  kStringEnded,  // the string ended inside the segment
};

// Compares the literal segment at |*p| with the string at |*s|, moving both
// past what matched.
SegmentResult MatchSegment(std::string_view pattern,
                           size_t* p,
                           std::string_view string,
                           size_t* s) {
  bool escaped = false;
  while (true) {
    if (*p == pattern.size())
      return *s == string.size() ? SegmentResult::kMatched
                                 : SegmentResult::kMismatch;
    if (!escaped && IsWildcard(pattern[*p]))
      return SegmentResult::kMatched;
    if (!escaped && pattern[*p] == '\\') {
      escaped = true;
      ++*p;
      continue;
    }
    escaped = false;
    if (*s == string.size())
      return SegmentResult::kStringEnded;

    size_t next_p = *p;
    size_t next_s = *s;
    char32_t pattern_char;
    char32_t string_char;
    const bool pattern_valid =
        internal::DecodeUTF8(pattern, &next_p, &pattern_char);
    const bool string_valid =
        internal::DecodeUTF8(string, &next_s, &string_char);
    if (!pattern_valid || !string_valid || pattern_char != string_char)
      return SegmentResult::kMismatch;
    *p = next_p;
    *s = next_s;
  }
}

}  // namespace

bool MatchPattern(std::string_view string, std::string_view pattern) {
  size_t p = 0;
  size_t s = 0;
  do {
    ptrdiff_t skips_left = EatWildcards(pattern, &p);
    const size_t segment_start = p;
    while (true) {
      size_t segment_p = segment_start;
      size_t segment_s = s;
      SegmentResult result = MatchSegment(pattern, &segment_p, string, &segment_s);
      if (result == SegmentResult::kMatched) {
        p = segment_p;
        s = segment_s;
        break;
      }
      if (result == SegmentResult::kStringEnded || skips_left == 0)
        return false;
      if (skips_left != kUnlimitedSkips)
        --skips_left;
      // A mismatch leaves at least one character at |s|: skip it.
      char32_t ignored;
      internal::DecodeUTF8(string, &s, &ignored);
    }
  } while (p != pattern.size());
  return true;
}

}  // namespace wrenfold::base
