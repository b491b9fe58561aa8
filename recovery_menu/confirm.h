// --confirm: a first touch on a button selects it, a second touch on the
// same button runs its command. The selection lapses after a touch elsewhere,
// a Cancel key, or kConfirmMilliseconds without input.
#pragma once

#include "recovery_menu/buttons.h"

#include <cstdint>
#include <optional>

constexpr std::int64_t kConfirmMilliseconds = 10000;

// Times are milliseconds of a monotonic clock.
struct Selection {
  const MenuButton *button = nullptr;  // nullptr: none selected
  std::int64_t since = 0;              // when it was selected
  std::int64_t last_input = 0;         // the last input event since then
};

// What the screen must show after a step: nothing changed, a button newly
// selected (drawn pressed, with its confirmation line), the selection gone
// (the menu as it was), or the selected button's command to run.
enum class ConfirmStep { unchanged, selected, cleared, run };

// A touch (a pointer button press) at `now` on `hit`, nullptr when it hit no
// button.
ConfirmStep confirm_touch(Selection &selection, const MenuButton *hit, std::int64_t now);

// Any other input event at `now`; `cancel` for a stroke of an exit key.
ConfirmStep confirm_input(Selection &selection, bool cancel, std::int64_t now);

// When the selection lapses for want of input, or nothing when there is none.
std::optional<std::int64_t> selection_deadline(const Selection &selection);

// Clears a selection whose deadline has passed at `now`.
ConfirmStep confirm_time_passed(Selection &selection, std::int64_t now);
