/*
 * Plays sequences of timed events against one selection and checks, after each step, the reported
 * result, the selected button and whether a deadline exists. Times are plain numbers handed to the
 * functions, so no test waits for a clock. The cases sit close to the limit of 10000 milliseconds
 * on both sides, and cover clearing by a touch elsewhere, by cancelling and by lapse.
 */
#include "recovery_menu/confirm.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

enum Kind { touch_a, touch_b, touch_outside, other_input, cancel_key, time_passes };

struct Step {
  Kind kind;
  std::int64_t at;  // milliseconds
  // What the called function must return, which is checked apart from the state it leaves behind.
  ConfirmStep expected;
  char selected;  // the button selected after the step: 'a', 'b' or 0
};

struct ConfirmCase {
  const char *name;
  std::vector<Step> steps;
};

void PrintTo(const ConfirmCase &c, std::ostream *os) { *os << c.name; }

using S = ConfirmStep;

// The two time limits differ. In the long-named case the inputs at 6000 and 12000 move the
// deadline to 22000, so the selection is still there at 15000; yet that touch comes 15000 after
// the first and only selects again. The one at 16000 is 1000 after the new selection and runs. In
// TouchOutsideAfterTheLapseClears the lapse is handled first and the touch then finds nothing
// selected, but the step still reports cleared.
const ConfirmCase kCases[] = {
    {"OneTouchOnlySelects", {{touch_a, 0, S::selected, 'a'}}},
    {"SecondTouchRuns", {{touch_a, 0, S::selected, 'a'}, {touch_a, 900, S::run, 0}}},
    {"SecondTouchAtTheLastMomentRuns",
     {{touch_a, 0, S::selected, 'a'}, {touch_a, 9999, S::run, 0}}},
    {"SecondTouchTooLateSelectsAgain",
     {{touch_a, 0, S::selected, 'a'}, {touch_a, 10000, S::selected, 'a'}}},
    {"InputKeepsTheSelectionButTheSecondTouchMustComeWithinTenSeconds",
     {{touch_a, 0, S::selected, 'a'},
      {other_input, 6000, S::unchanged, 'a'},
      {other_input, 12000, S::unchanged, 'a'},
      {touch_a, 15000, S::selected, 'a'},
      {touch_a, 16000, S::run, 0}}},
    {"TouchOutsideClears",
     {{touch_a, 0, S::selected, 'a'},
      {touch_outside, 500, S::cleared, 0},
      {touch_a, 900, S::selected, 'a'}}},
    {"TouchOutsideWithNothingSelected", {{touch_outside, 0, S::unchanged, 0}}},
    {"TouchOnAnotherButtonSelectsThatOne",
     {{touch_a, 0, S::selected, 'a'},
      {touch_b, 500, S::selected, 'b'},
      {touch_a, 900, S::selected, 'a'},
      {touch_a, 1000, S::run, 0}}},
    {"CancelClears",
     {{touch_a, 0, S::selected, 'a'},
      {cancel_key, 500, S::cleared, 0},
      {touch_a, 900, S::selected, 'a'}}},
    {"CancelWithNothingSelected", {{cancel_key, 0, S::unchanged, 0}}},
    {"TenSecondsWithoutInputClear",
     {{touch_a, 0, S::selected, 'a'},
      {time_passes, 9999, S::unchanged, 'a'},
      {time_passes, 10000, S::cleared, 0},
      {touch_a, 10500, S::selected, 'a'}}},
    {"InputPutsTheLapseOff",
     {{touch_a, 0, S::selected, 'a'},
      {other_input, 8000, S::unchanged, 'a'},
      {time_passes, 17999, S::unchanged, 'a'},
      {time_passes, 18000, S::cleared, 0}}},
    {"InputAfterTheLapseClearsFirst",
     {{touch_a, 0, S::selected, 'a'}, {other_input, 10500, S::cleared, 0}}},
    {"TouchOutsideAfterTheLapseClears",
     {{touch_a, 0, S::selected, 'a'}, {touch_outside, 11000, S::cleared, 0}}},
};

class Confirm : public testing::TestWithParam<ConfirmCase> {};

TEST_P(Confirm, Steps) {
  ButtonList buttons;
  add_button(buttons, 100, 60, "a\n", "A");
  add_button(buttons, 450, 200, "b\n", "B");
  // Taken only after both buttons are in the list, since adding another could move the first.
  // Selections are compared by these addresses.
  const MenuButton *a = &buttons[0], *b = &buttons[1];
  // Shared by all steps of a case, so each step starts from the state the one before it left.
  Selection selection;
  for (const Step &step : GetParam().steps) {
    ConfirmStep got = ConfirmStep::unchanged;
    switch (step.kind) {
      case touch_a:
        got = confirm_touch(selection, a, step.at);
        break;
      case touch_b:
        got = confirm_touch(selection, b, step.at);
        break;
      case touch_outside:
        got = confirm_touch(selection, nullptr, step.at);
        break;
      case other_input:
        got = confirm_input(selection, false, step.at);
        break;
      case cancel_key:
        got = confirm_input(selection, true, step.at);
        break;
      case time_passes:
        got = confirm_time_passed(selection, step.at);
        break;
    }
    EXPECT_EQ(got, step.expected) << "at " << step.at;
    const MenuButton *expected = step.selected == 'a' ? a : step.selected == 'b' ? b : nullptr;
    EXPECT_EQ(selection.button, expected) << "at " << step.at;
    // A deadline must exist exactly while a button is selected; one left over after a run or a
    // clear would show here.
    EXPECT_EQ(selection_deadline(selection).has_value(), expected != nullptr) << "at " << step.at;
  }
}

INSTANTIATE_TEST_SUITE_P(Touches, Confirm, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ConfirmCase> &info) {
                           // Used as part of the test name, so each case needs a name of its own
                           // without spaces.
                           return info.param.name;
                         });

}  // namespace
