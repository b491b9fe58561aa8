/*
 * Checks the arithmetic behind a timed wait: which of two optional moments comes first, and how
 * the span from now until a moment splits into whole seconds and leftover milliseconds.
 */
#include "recovery_menu/idle.h"

#include <gtest/gtest.h>

namespace {

TEST(Idle, EarliestOfTwoMomentsEitherMayBeMissing) {
  EXPECT_EQ(earliest(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(earliest(5, std::nullopt), 5);
  EXPECT_EQ(earliest(std::nullopt, 7), 7);
  EXPECT_EQ(earliest(9, 7), 7);
}

TEST(Idle, WaitInSecondsAndMilliseconds) {
  // From 1000 until 12345 is 11345 ms, which splits into 11 s and 345 ms.
  const struct {
    std::int64_t until, now;
    unsigned seconds, milliseconds;
  } cases[] = {
      {10000, 0, 10, 0},     {12345, 1000, 11, 345}, {1001, 1000, 0, 1},
      {1000, 1000, 0, 1},  // due now: a short look again, never a wait without end
      {500, 1000, 0, 1},   // already past
      {3601000, 0, 3601, 0},
  };
  for (const auto &c : cases) {
    const WaitTime wait = wait_time(c.until, c.now);
    EXPECT_EQ(wait.seconds, c.seconds) << c.until << " from " << c.now;
    EXPECT_EQ(wait.milliseconds, c.milliseconds) << c.until << " from " << c.now;
  }
}

}  // namespace
