// Copyright 2026 The Wrenfold Authors

#include "util/stdlib/string_number_conversion.h"

#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// One input with its expected outcome. value is meaningful only when valid is true.
template <typename T>
struct Case {
  const char* input;
  bool valid;
  T value;
};

// The output must be written only on success.
template <typename T, size_t N>
void RunCases(const Case<T> (&cases)[N]) {
  for (const Case<T>& c : cases) {
    // The sentinel 77 exposes any write made on a failed conversion.
    T value = 77;
    EXPECT_EQ(StringToNumber(c.input, &value), c.valid) << c.input;
    EXPECT_EQ(value, c.valid ? c.value : 77) << c.input;
  }
}

TEST(StringToNumber, Unsigned32) {
  // "010" is octal 8, while "08" stops at 8, which is not an octal digit, and leaves it
  // unconsumed. "0x" with no hex digits parses only "0", so the "x" fails the end check.
  // "4294967296" fails through ERANGE or through narrowing to unsigned int.
  static constexpr Case<unsigned int> kCases[] = {
      {"0x10", true, 16},       {"010", true, 8},
      {"0", true, 0},           {"+5", true, 5},
      {"4294967295", true, 4294967295u},
      {" 1", false, 0},         {"-1", false, 0},
      {"4294967296", false, 0}, {"12a", false, 0},
      {"", false, 0},           {"0x", false, 0},
      {"08", false, 0},         {"1 ", false, 0},
      {"\t1", false, 0},        {"+", false, 0},
  };
  RunCases(kCases);
}

TEST(StringToNumber, Signed32) {
  // int is converted through long, so "2147483648" is produced but rejected by the range check, or
  // by ERANGE where long is 32 bits. Each white-space character is rejected before strtol could
  // skip it.
  static constexpr Case<int> kCases[] = {
      {"-2147483648", true, std::numeric_limits<int>::min()},
      {"2147483647", true, std::numeric_limits<int>::max()},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"-0x10", true, -16},
      {"-010", true, -8},
      {"\n1", false, 0},
      {"\v1", false, 0},
      {"\r1", false, 0},
      {"\f1", false, 0},
      {"1x", false, 0},
  };
  RunCases(kCases);
}

TEST(StringToNumber, SixtyFourBit) {
  // These cases take long as 64 bits. The hexadecimal case reaches the same maximum as the decimal
  // one.
  static constexpr Case<long> kLongCases[] = {
      {"9223372036854775807", true, std::numeric_limits<long>::max()},
      {"9223372036854775808", false, 0},
      {"-9223372036854775808", true, std::numeric_limits<long>::min()},
      {"0x7fffffffffffffff", true, std::numeric_limits<long>::max()},
  };
  RunCases(kLongCases);
  static constexpr Case<long long> kLongLongCases[] = {
      {"-9223372036854775809", false, 0},
      {"-1", true, -1},
  };
  RunCases(kLongLongCases);
  static constexpr Case<unsigned long> kUnsignedLongCases[] = {
      {"18446744073709551615", true, std::numeric_limits<unsigned long>::max()},
      {"18446744073709551616", false, 0},
      {"-1", false, 0},
      {"0xffffffffffffffff", true, std::numeric_limits<unsigned long>::max()},
  };
  RunCases(kUnsignedLongCases);
  // "-0" fails on its leading '-' even though its value is zero.
  static constexpr Case<unsigned long long> kUnsignedLongLongCases[] = {
      {"-0", false, 0},
      {"1", true, 1},
  };
  RunCases(kUnsignedLongLongCases);
}

TEST(StringToNumber, EmbeddedNulFails) {
  int value = 77;
  // Four characters with a NUL after "12". strtol stops at the NUL, so end lies 2 characters in
  // rather than 4, and the conversion fails.
  EXPECT_FALSE(StringToNumber(std::string("12\0" "3", 4), &value));
  EXPECT_EQ(value, 77);
}

}  // namespace
}  // namespace wrenfold
