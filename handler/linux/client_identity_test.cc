// Copyright 2026 The Wrenfold Authors

#include "handler/linux/client_identity.h"

#include <unistd.h>

#include <string>

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// The start time is the 22nd field, counted from the last ")" of the name.
// A line cut short, at or after the name, has none; reading it must stay
// within the line.
TEST(ClientIdentity, ParsesTheStartTimeOfWholeLinesOnly) {
  const std::string tail =
      " S 1 5 5 0 -1 4194560 100 0 0 0 7 3 0 0 20 0 1 0 ";
  struct Case {
    std::string stat;
    bool parses;
    uint64_t start_time;
  } cases[] = {
      {"5 (sh)" + tail + "123456 1000 100\n", true, 123456},
      {"5 (a) b) c)" + tail + "99 1\n", true, 99},
      {"5 (x)" + tail + "18446744073709551615\n", true, UINT64_MAX},
      {"5 (x)", false, 0},
      {"5 (x) ", false, 0},
      {"5 (x)" + tail, false, 0},
      {"5 (x)" + tail + "\n", false, 0},
      {"5 (x)" + tail + "-1\n", false, 0},
      {"5 (x)" + tail + "18446744073709551616\n", false, 0},
      {"no name at all", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stat);
    uint64_t start_time = 0;
    EXPECT_EQ(ParseProcessStartTime(c.stat, &start_time), c.parses);
    if (c.parses) {
      EXPECT_EQ(start_time, c.start_time);
    }
  }

  // And the same for a real process.
  uint64_t own = 0;
  EXPECT_TRUE(ReadProcessStartTime(getpid(), &own));
  EXPECT_GT(own, 0u);
}

TEST(ClientIdentity, ParsesCredentialsAtTheStartOfLines) {
  unsigned long uids[4];
  unsigned long gids[4];
  ASSERT_TRUE(ParseProcessCredentials(
      "Uid:\t1\t2\t3\t4\nGid:\t5\t6\t7\t8\n", uids, gids));
  EXPECT_EQ(uids[0], 1u);
  EXPECT_EQ(uids[2], 3u);
  EXPECT_EQ(gids[1], 6u);
  EXPECT_EQ(gids[3], 8u);
  // A key in the middle of a line is not the key.
  EXPECT_FALSE(ParseProcessCredentials(
      "Name:\tUid:\nGid:\t5\t6\t7\t8\n", uids, gids));
  EXPECT_FALSE(ParseProcessCredentials("Uid:\t1\t2\t3\n", uids, gids));
}

}  // namespace
}  // namespace wrenfold
