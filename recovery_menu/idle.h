// The waits of the input loop that have a limit: the time-out counted from
// the last input (--idle-timeout) and the lapse of a selection (--confirm).
#pragma once

#include <cstdint>
#include <optional>

// The earlier of two moments, either of which may be missing.
std::optional<std::int64_t> earliest(std::optional<std::int64_t> a, std::optional<std::int64_t> b);

// A wait as DirectFB takes it, in whole seconds and the milliseconds beyond.
struct WaitTime {
  unsigned seconds;
  unsigned milliseconds;
};

// The wait from `now` until `until` (milliseconds of one clock); a moment
// already past gives a wait of 1 millisecond, so that the loop looks at the
// clock again without spinning.
WaitTime wait_time(std::int64_t until, std::int64_t now);
