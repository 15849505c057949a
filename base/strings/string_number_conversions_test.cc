// Copyright 2026 The Wrenfold Authors

#include "base/strings/string_number_conversions.h"

#include <stdint.h>

#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace wrenfold::base {
namespace {

// One expectation row: the input text, the expected return value, and the value expected in the
// output whatever the return value is.
template <typename T>
struct NumberCase {
  const char* input;
  bool valid;
  T output;  // stored also when the result is false
};

// Covers the exact limits, one past each limit, white space before and after the number, partial
// digits, bare signs, a hex prefix and leading zeros.
TEST(StringNumberConversions, StringToInt) {
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  static constexpr NumberCase<int> kCases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"-42", true, -42},
      {"+7", true, 7},
      {"2147483647", true, kMax},
      {"-2147483648", true, kMin},
      {"2147483648", false, kMax},
      {"-2147483649", false, kMin},
      {"99999999999999999999", false, kMax},
      {" 5", false, 5},
      {"\t\n-5", false, -5},
      {"5 ", false, 5},
      {"12a3", false, 12},
      {"a", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"", false, 0},
      {"++1", false, 0},
      {"0x10", false, 0},
      {"007", true, 7},
  };
  // The output is preset to 12345, so every row, including those expecting 0, proves the function
  // overwrote it.
  for (const auto& c : kCases) {
    int output = 12345;
    EXPECT_EQ(StringToInt(c.input, &output), c.valid) << "input " << c.input;
    EXPECT_EQ(output, c.output) << "input " << c.input;
  }
}

// The explicit length keeps the NUL inside the input. Parsing stops at it, stores the 12 read
// before it, and returns false.
TEST(StringNumberConversions, EmbeddedNulIsANonDigit) {
  int output;
  EXPECT_FALSE(StringToInt(std::string("12\0" "3", 4), &output));
  EXPECT_EQ(output, 12);
}

// Each row goes through both the uint64_t and the size_t parser and expects the same result from
// each, which ties the row at the 64-bit maximum to a 64-bit size_t.
TEST(StringNumberConversions, UnsignedTypes) {
  static constexpr NumberCase<uint64_t> kUint64Cases[] = {
      {"18446744073709551615", true, std::numeric_limits<uint64_t>::max()},
      {"18446744073709551616", false, std::numeric_limits<uint64_t>::max()},
      {"+1", true, 1},
      {"-1", false, 0},
      {"-0", false, 0},
      {"1x", false, 1},
  };
  for (const auto& c : kUint64Cases) {
    uint64_t output = 12345;
    EXPECT_EQ(StringToUint64(c.input, &output), c.valid) << c.input;
    EXPECT_EQ(output, c.output) << c.input;
    size_t size_output = 12345;
    EXPECT_EQ(StringToSizeT(c.input, &size_output), c.valid) << c.input;
    EXPECT_EQ(size_output, c.output) << c.input;
  }

  // The 32-bit unsigned parser is checked on its own boundary: one past 4294967295 fails and
  // clamps to the maximum.
  unsigned int output;
  EXPECT_TRUE(StringToUint("4294967295", &output));
  EXPECT_EQ(output, 4294967295u);
  EXPECT_FALSE(StringToUint("4294967296", &output));
  EXPECT_EQ(output, 4294967295u);
}

// The 64-bit limits mirror the int ones. The minimum parses exactly because the digits accumulate
// downward from zero.
TEST(StringNumberConversions, StringToInt64Limits) {
  static constexpr NumberCase<int64_t> kCases[] = {
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", false, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      {"-9223372036854775809", false, std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : kCases) {
    int64_t output = 12345;
    EXPECT_EQ(StringToInt64(c.input, &output), c.valid) << c.input;
    EXPECT_EQ(output, c.output) << c.input;
  }
}

}  // namespace
}  // namespace wrenfold::base
