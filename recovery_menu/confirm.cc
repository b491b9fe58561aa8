/*
 * Moves a selection through its states as touches, other input and time arrive. Both input
 * functions let confirm_time_passed clear a lapsed selection before they look at the event, so
 * callers need no separate check first.
 */
#include "recovery_menu/confirm.h"

ConfirmStep confirm_time_passed(Selection &selection, std::int64_t now) {
  const std::optional<std::int64_t> deadline = selection_deadline(selection);
  if (!deadline || now < *deadline) return ConfirmStep::unchanged;
  selection = Selection{};
  return ConfirmStep::cleared;
}

ConfirmStep confirm_touch(Selection &selection, const MenuButton *hit, std::int64_t now) {
  // A selection that lapsed while the touch waited in the queue counts no more.
  const bool lapsed = confirm_time_passed(selection, now) == ConfirmStep::cleared;
  // Measured from the selecting touch, not from the last input: other events put the lapse off but
  // never lengthen the time for the second touch.
  if (hit && hit == selection.button && now - selection.since < kConfirmMilliseconds) {
    selection = Selection{};
    return ConfirmStep::run;
  }
  if (hit) {
    selection = Selection{hit, now, now};
    return ConfirmStep::selected;
  }
  if (selection.button) {
    selection = Selection{};
    return ConfirmStep::cleared;
  }
  return lapsed ? ConfirmStep::cleared : ConfirmStep::unchanged;
}

ConfirmStep confirm_input(Selection &selection, bool cancel, std::int64_t now) {
  // Has to come before last_input is renewed, or a late event would revive a lapsed selection.
  if (confirm_time_passed(selection, now) == ConfirmStep::cleared) return ConfirmStep::cleared;
  if (!selection.button) return ConfirmStep::unchanged;
  if (cancel) {
    selection = Selection{};
    return ConfirmStep::cleared;
  }
  selection.last_input = now;
  return ConfirmStep::unchanged;
}

std::optional<std::int64_t> selection_deadline(const Selection &selection) {
  if (!selection.button) return std::nullopt;
  return selection.last_input + kConfirmMilliseconds;
}
