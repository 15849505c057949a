// Copyright 2026 The Wrenfold Authors

#include "util/string/split_string.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

TEST(SplitStringFirst, Cases) {
  struct Case {
    const char* input;
    bool valid;
    const char* left;
    const char* right;
  };
  // "k=v=w" splits only at the first '='. "=v" and "=" fail on an empty left part, and "" and "kv"
  // have no delimiter.
  static constexpr Case kCases[] = {
      {"k=v", true, "k", "v"},
      {"k=", true, "k", ""},
      {"k=v=w", true, "k", "v=w"},
      {"=v", false, "", ""},
      {"kv", false, "", ""},
      {"", false, "", ""},
      {"=", false, "", ""},
  };
  for (const Case& c : kCases) {
    std::string left = "unset";
    std::string right = "unset";
    // ASSERT stops the loop at the first wrong return value, so the outputs are compared only when
    // the outcome matched.
    ASSERT_EQ(SplitStringFirst(c.input, '=', &left, &right), c.valid)
        << c.input;
    if (c.valid) {
      EXPECT_EQ(left, c.left) << c.input;
      EXPECT_EQ(right, c.right) << c.input;
    }
  }
}

TEST(SplitString, Cases) {
  struct Case {
    const char* input;
    std::vector<std::string> pieces;
  };
  // The std::vector members keep this table from being constexpr.
  const Case kCases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,,b,", {"a", "", "b", ""}},
      {",", {"", ""}},
      {",a", {"", "a"}},
      {"a,b,c", {"a", "b", "c"}},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(SplitString(c.input, ','), c.pieces) << c.input;
}

}  // namespace
}  // namespace wrenfold
