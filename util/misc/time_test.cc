// Copyright 2026 The Wrenfold Authors

#include "util/misc/time.h"

#include "gtest/gtest.h"

namespace wrenfold {
namespace {

// One row per operand pair, holding the expected sum and a - b, each normalised.
struct TimespecCase {
  timespec a;
  timespec b;
  timespec sum;
  timespec difference;  // a - b
};

TEST(Time, AddAndSubtractTimespec) {
  // Rows cover no carry, a carry to exactly a whole second, the largest nanosecond values, a
  // borrow, and a negative difference whose nanoseconds stay positive ({-1, 100000000} is -0.9 s).
  static constexpr TimespecCase kCases[] = {
      {{1, 0}, {0, 0}, {1, 0}, {1, 0}},
      {{1, 500000000}, {2, 400000000}, {3, 900000000}, {-1, 100000000}},
      {{1, 600000000}, {0, 400000000}, {2, 0}, {1, 200000000}},
      {{1, 999999999}, {1, 999999999}, {3, 999999998}, {0, 0}},
      {{5, 0}, {2, 1}, {7, 1}, {2, 999999999}},
      {{0, 999999999}, {0, 1}, {1, 0}, {0, 999999998}},
  };
  for (const TimespecCase& c : kCases) {
    // Labels each failure with the row's operands, since the loop gives no row index.
    SCOPED_TRACE(testing::Message() << c.a.tv_sec << "." << c.a.tv_nsec
                                    << " and " << c.b.tv_sec << "."
                                    << c.b.tv_nsec);
    timespec result;
    AddTimespec(c.a, c.b, &result);
    EXPECT_EQ(result.tv_sec, c.sum.tv_sec);
    EXPECT_EQ(result.tv_nsec, c.sum.tv_nsec);
    SubtractTimespec(c.a, c.b, &result);
    EXPECT_EQ(result.tv_sec, c.difference.tv_sec);
    EXPECT_EQ(result.tv_nsec, c.difference.tv_nsec);
  }
}

TEST(Time, TimespecTimevalConversions) {
  timeval tv;
  TimespecToTimeval({7, 123456789}, &tv);
  EXPECT_EQ(tv.tv_sec, 7);
  EXPECT_EQ(tv.tv_usec, 123456);
  // 999 ns is under one microsecond, so it truncates to zero.
  TimespecToTimeval({7, 999}, &tv);
  EXPECT_EQ(tv.tv_usec, 0);

  timespec ts;
  TimevalToTimespec({9, 999999}, &ts);
  EXPECT_EQ(ts.tv_sec, 9);
  EXPECT_EQ(ts.tv_nsec, 999999000);
}

TEST(Time, BootTimeIsNowMinusTimeSinceBoot) {
  timespec boot_time;
  ASSERT_TRUE(GetBootTime(&boot_time));
  timespec now;
  timespec since_boot;
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
  ASSERT_EQ(clock_gettime(CLOCK_BOOTTIME, &since_boot), 0);
  // SubtractTimespec's borrow must leave the nanoseconds in range.
  EXPECT_GE(boot_time.tv_nsec, 0);
  EXPECT_LT(boot_time.tv_nsec, 1000000000);
  // Generous: only a clock step while the test runs moves it far.
  timespec expected;
  SubtractTimespec(now, since_boot, &expected);
  // Only seconds are compared, because the clocks are read again here slightly later than inside
  // GetBootTime.
  EXPECT_NEAR(static_cast<double>(boot_time.tv_sec),
              static_cast<double>(expected.tv_sec), 60.0);
  // The boot time cannot lie after the present wall time.
  EXPECT_LE(boot_time.tv_sec, now.tv_sec);
}

}  // namespace
}  // namespace wrenfold
