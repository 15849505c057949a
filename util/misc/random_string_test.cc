// Copyright 2026 The Wrenfold Authors

#include "util/misc/random_string.h"

#include <set>
#include <string>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

TEST(RandomString, SixteenUpperCaseLetters) {
  std::set<char> letters;
  std::set<std::string> strings;
  for (int i = 0; i < 100; ++i) {
    const std::string random_string = RandomString();
    ASSERT_EQ(random_string.size(), 16u);
    for (char c : random_string) {
      EXPECT_GE(c, 'A') << random_string;
      EXPECT_LE(c, 'Z') << random_string;
      letters.insert(c);
    }
    strings.insert(random_string);
  }
  EXPECT_EQ(strings.size(), 100u);
  // 1600 draws: both ends of the range appear (a miss is ~1e-27 likely).
  EXPECT_EQ(letters.count('A'), 1u);
  EXPECT_EQ(letters.count('Z'), 1u);
}

}  // namespace
}  // namespace wrenfold
