// Copyright 2026 The Wrenfold Authors

#include "base/strings/pattern.h"

#include "gtest/gtest.h"

namespace wrenfold::base {
namespace {

struct PatternCase {
  const char* string;
  const char* pattern;
  bool match;
};

TEST(MatchPattern, Cases) {
  static constexpr PatternCase kCases[] = {
      // "?" matches zero or one character.
      {"abc", "a?c", true},
      {"ac", "a?c", true},
      {"abbc", "a?c", false},
      {"abbc", "a??c", true},
      {"", "?", true},
      {"a", "?", true},
      {"ab", "?", false},
      // "*" matches any run, also none.
      {"", "*", true},
      {"anything", "*", true},
      {"ab", "a*b", true},
      {"axxxb", "a*b", true},
      {"axxxbc", "a*b", false},
      {"ab", "*b*", true},
      {"x", "", false},
      {"", "", true},
      {"abc", "abc", true},
      {"abcd", "abc", false},
      {"ab", "abc", false},
      {"key_name", "key_*", true},
      {"other", "key_*", false},
      // A run of wildcards with a "*" allows any skip.
      {"abcdef", "a?*f", true},
      {"abcdef", "a*?f", true},
      // Escapes make the next character literal.
      {"a*b", "a\\*b", true},
      {"axb", "a\\*b", false},
      {"a?b", "a\\?b", true},
      {"ab", "a\\?b", false},
      {"a\\b", "a\\\\b", true},
      // Each segment is matched at its first possible place and never
      // revisited, so this does not match although a backtracking matcher
      // would.
      {"xaxab", "*xa?b", false},
      {"xab", "*xa?b", true},
      // Multi-byte characters count as one.
      {"\xC3\xA9t\xC3\xA9", "?t?", true},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9*", true},
      {"\xF0\x9F\x98\x80", "?", true},
      // Ill-formed UTF-8 never equals anything, not even itself.
      {"a\xFF", "a\xFF", false},
      {"a\xFF", "a*", true},
      {"a\xFF" "b", "a?b", true},
  };
  for (const PatternCase& c : kCases) {
    EXPECT_EQ(MatchPattern(c.string, c.pattern), c.match)
        << "string " << c.string << " pattern " << c.pattern;
  }
}

}  // namespace
}  // namespace wrenfold::base
