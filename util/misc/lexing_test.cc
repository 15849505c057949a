// Copyright 2026 The Wrenfold Authors

#include "util/misc/lexing.h"

#include <limits>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// A failed match, including a pattern longer than the text, must leave input where it was.
TEST(Lexing, AdvancePastPrefix) {
  const char* const text = "Name:\tcat";
  const char* input = text;
  EXPECT_FALSE(AdvancePastPrefix(&input, "Pid:"));
  EXPECT_EQ(input, text);
  EXPECT_FALSE(AdvancePastPrefix(&input, "Name:\tcat!"));
  EXPECT_EQ(input, text);
  EXPECT_TRUE(AdvancePastPrefix(&input, "Name:"));
  EXPECT_STREQ(input, "\tcat");
  EXPECT_TRUE(AdvancePastPrefix(&input, ""));
  EXPECT_STREQ(input, "\tcat");
}

// Runs AdvancePastNumber<T> over |text|; |rest| is where the input must end
// up, or null when the call must fail and leave it alone.
template <typename T>
void ExpectNumber(const char* text, T expected, const char* rest) {
  // The helper's ASSERT returns only from the helper, so the remaining cases still run.
  const char* input = text;
  T value = 0;
  const bool success = AdvancePastNumber(&input, &value);
  if (!rest) {
    EXPECT_FALSE(success) << text;
    EXPECT_EQ(input, text) << text;
    return;
  }
  ASSERT_TRUE(success) << text;
  EXPECT_EQ(value, expected) << text;
  EXPECT_STREQ(input, rest) << text;
}

TEST(Lexing, AdvancePastNumber) {
  // "-2147483648-" stops before the second dash because only one leading dash is taken; "+5" and "
  // 5" fail because the digit run at the start is empty.
  ExpectNumber<int>("123 rest", 123, " rest");
  ExpectNumber<int>("-5x", -5, "x");
  ExpectNumber<int>("0", 0, "");
  ExpectNumber<int>("-", 0, nullptr);
  ExpectNumber<int>("", 0, nullptr);
  ExpectNumber<int>("+5", 0, nullptr);
  ExpectNumber<int>(" 5", 0, nullptr);
  // One past the largest int: the digits scan fine, but the conversion rejects the range.
  ExpectNumber<int>("2147483648", 0, nullptr);
  ExpectNumber<int>("-2147483648-", std::numeric_limits<int>::min(), "-");
  ExpectNumber<unsigned int>("4294967295:", 4294967295u, ":");
  // For unsigned types the dash is not consumed, so the span is empty.
  ExpectNumber<unsigned int>("-5", 0u, nullptr);
  ExpectNumber<unsigned int>("4294967296", 0u, nullptr);
  ExpectNumber<long>("-9223372036854775808", std::numeric_limits<long>::min(),
                     "");
  ExpectNumber<long>("9223372036854775808", 0, nullptr);
  ExpectNumber<unsigned long>("18446744073709551615 ",
                              std::numeric_limits<unsigned long>::max(), " ");
  ExpectNumber<unsigned long>("18446744073709551616", 0, nullptr);
}

}  // namespace
}  // namespace wrenfold
