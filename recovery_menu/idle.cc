/*
 * Picks the nearer of two optional deadlines and turns it into a wait for the input loop.
 */
#include "recovery_menu/idle.h"

#include <algorithm>

std::optional<std::int64_t> earliest(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

WaitTime wait_time(std::int64_t until, std::int64_t now) {
  const std::int64_t wait = std::max<std::int64_t>(until - now, 1);
  // 2500 milliseconds become 2 seconds and 500 milliseconds.
  return WaitTime{static_cast<unsigned>(wait / 1000), static_cast<unsigned>(wait % 1000)};
}
