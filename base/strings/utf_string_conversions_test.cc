// Copyright 2026 The Wrenfold Authors

#include "base/strings/utf_string_conversions.h"

#include <string>

#include "gtest/gtest.h"

namespace wrenfold::base {
namespace {

// The short name lets expected strings list replacements inline, as in {R, R}.
constexpr char16_t R = 0xFFFD;  // the replacement character

// std::string lets cases hold embedded NULs.
struct UTF8Case {
  std::string utf8;
  std::u16string utf16;
  bool well_formed;
};

// Runs from the largest and smallest value of each sequence length through each kind of ill-formed
// input, counting one replacement per maximal subpart.
TEST(UTFStringConversions, UTF8ToUTF16) {
  const UTF8Case kCases[] = {
      {"", u"", true},
      {"plain ascii", u"plain ascii", true},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
      {"\xC3\xA9", u"\u00E9", true},
      {"\xE2\x82\xAC", u"\u20AC", true},
      {"\xEF\xBF\xBF", u"\uFFFF", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
      // Overlong forms: the lead byte can never start a sequence.
      {"\xC0\x80", {R, R}, false},
      {"\xC1\xBF", {R, R}, false},
      // Overlong three- and four-byte forms fail at the second byte.
      {"\xE0\x9F\xBF", {R, R, R}, false},
      {"\xF0\x8F\xBF\xBF", {R, R, R, R}, false},
      // An encoded surrogate.
      {"\xED\xA0\x80", {R, R, R}, false},
      {"\xED\x9F\xBF", u"\uD7FF", true},
      // Above U+10FFFF.
      {"\xF4\x90\x80\x80", {R, R, R, R}, false},
      {"\xF5\x80", {R, R}, false},
      {"\xFF", {R}, false},
      // A lone continuation byte.
      {"\x80", {R}, false},
      // A truncated sequence is one maximal subpart: one replacement.
      {"\xE2\x82", {R}, false},
      {"\xF0\x9F\x98", {R}, false},
      {"\xE2\x82" "A", {R, u'A'}, false},
      {"\xF0\x9F\x98" "\xC3\xA9", {R, u'\u00E9'}, false},
      // The standard's example of replacement by maximal subparts.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       {u'a', R, R, R, u'b', R, u'c', R, R, u'd'},
       false},
  };
  for (const UTF8Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    // Starting the output with "<" checks that the conversion appends rather than overwrites.
    std::u16string output(u"<");
    EXPECT_EQ(UTF8ToUTF16(c.utf8.data(), c.utf8.size(), &output),
              c.well_formed);
    EXPECT_EQ(output, u"<" + c.utf16);
    // The string-returning overload must produce the same text, only without the flag.
    EXPECT_EQ(UTF8ToUTF16(c.utf8), c.utf16);
  }
}

// Expected UTF-8 and flag for one UTF-16 input.
struct UTF16Case {
  std::u16string utf16;
  std::string utf8;
  bool well_formed;
};

// Covers the values where the UTF-8 length changes and unpaired surrogates in each position. A
// high surrogate followed by a full pair loses only itself.
TEST(UTFStringConversions, UTF16ToUTF8) {
  // U+FFFD encoded as UTF-8.
  const std::string kR("\xEF\xBF\xBD");
  const UTF16Case kCases[] = {
      {u"", "", true},
      {u"abc", "abc", true},
      {u"\u007F\u0080\u07FF\u0800", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80", true},
      {u"\U0001F600", "\xF0\x9F\x98\x80", true},
      {u"\U00010000", "\xF0\x90\x80\x80", true},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF", true},
      {{0xD83D}, kR, false},
      {{0xDE00}, kR, false},
      {{0xD83D, u'A'}, kR + "A", false},
      {{0xDE00, 0xD83D}, kR + kR, false},
      {{0xD83D, 0xD83D, 0xDE00}, kR + "\xF0\x9F\x98\x80", false},
  };
  for (const UTF16Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    std::string output("<");
    EXPECT_EQ(UTF16ToUTF8(c.utf16.data(), c.utf16.size(), &output),
              c.well_formed);
    EXPECT_EQ(output, "<" + c.utf8);
    EXPECT_EQ(UTF16ToUTF8(c.utf16), c.utf8);
  }
}

// Builds every scalar value in UTF-16 by hand, converts it to UTF-8 and back, and so checks the
// encoders and decoders against each other over the whole range.
TEST(UTFStringConversions, EveryScalarValueRoundTrips) {
  std::u16string all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogate code points are not scalar values and have no well-formed encoding.
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    if (c < 0x10000) {
      all.push_back(static_cast<char16_t>(c));
    } else {
      // The offset from 0x10000 splits into a top 10 bits for the high surrogate and a low 10 bits
      // for the low one.
      all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  // The three-byte count leaves out the surrogates: 0x10000 - 0x800 - 0x800 = 61440.
  std::string utf8;
  ASSERT_TRUE(UTF16ToUTF8(all.data(), all.size(), &utf8));
  // 128 one-byte, 1920 two-byte, 61440 three-byte and 1048576 four-byte.
  EXPECT_EQ(utf8.size(), 128u + 1920u * 2 + 61440u * 3 + 1048576u * 4);
  std::u16string back;
  ASSERT_TRUE(UTF8ToUTF16(utf8.data(), utf8.size(), &back));
  // EXPECT_TRUE on == keeps a failure from printing strings several megabytes long, which
  // EXPECT_EQ would print in full.
  EXPECT_TRUE(back == all);
}

}  // namespace
}  // namespace wrenfold::base
