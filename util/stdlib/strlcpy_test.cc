// Copyright 2026 The Wrenfold Authors

#include "util/stdlib/strlcpy.h"

#include <string>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

TEST(c16lcpy, CopiesAndTruncates) {
  struct Case {
    size_t length;
    std::u16string copied;
  };
  // Length 1 leaves room only for the terminator. From 5 up, "abcd" and its terminator fit, so the
  // result stops changing.
  static const Case kCases[] = {
      {1, u""}, {2, u"a"}, {4, u"abc"}, {5, u"abcd"}, {6, u"abcd"}, {9, u"abcd"},
  };
  const char16_t source[] = u"abcd";
  for (const Case& c : kCases) {
    char16_t destination[10];
    // The '#' fill marks code units that were never written.
    std::fill(std::begin(destination), std::end(destination), u'#');
    // The result is always the source length, 4, whether or not the copy was truncated.
    EXPECT_EQ(c16lcpy(destination, source, c.length), 4u) << c.length;
    EXPECT_EQ(std::u16string(destination), c.copied) << c.length;
    // Nothing is written past the terminator.
    EXPECT_EQ(destination[c.copied.size() + 1], u'#') << c.length;
  }
}

TEST(c16lcpy, ZeroLengthWritesNothing) {
  char16_t destination[2] = {u'#', u'#'};
  // Length 0 writes nothing, not even a terminator, yet still reports the length 3.
  EXPECT_EQ(c16lcpy(destination, u"xyz", 0), 3u);
  EXPECT_EQ(destination[0], u'#');
  // An empty source with room writes only the terminator and returns 0.
  EXPECT_EQ(c16lcpy(destination, u"", 2), 0u);
  EXPECT_EQ(destination[0], 0);
}

}  // namespace
}  // namespace wrenfold
