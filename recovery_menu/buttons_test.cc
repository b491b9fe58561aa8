/*
 * Checks the rectangle that add_button derives from a corner, and the hit test made on it. A table
 * of points probes the edges from both sides and the area where two buttons overlap; plain tests
 * cover a corner off the screen and an empty list.
 */
#include "recovery_menu/buttons.h"

#include <gtest/gtest.h>

namespace {

TEST(Buttons, RecordCoversThreeHundredByOneHundred) {
  ButtonList buttons;
  // The negative corner shows that nothing is clamped to the screen: -5 + 300 = 295.
  add_button(buttons, -5, 40, "cmd\n");
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].left, -5);
  EXPECT_EQ(buttons[0].right, 295);
  EXPECT_EQ(buttons[0].top, 40);
  EXPECT_EQ(buttons[0].bottom, 140);
  EXPECT_EQ(buttons[0].command, "cmd\n");
}

struct HitCase {
  const char *name;
  int x;
  int y;
  const char *command;  // nullptr: no button is hit
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const HitCase &c, std::ostream *os) { *os << c.name; }

class HitTest : public testing::TestWithParam<HitCase> {};

// "a" spans 100..400 x 50..150; "b" lies on top of it from 300, 100.
TEST_P(HitTest, FindsTopmostButtonStrictlyInside) {
  ButtonList buttons;
  add_button(buttons, 100, 50, "a");
  add_button(buttons, 300, 100, "b");
  const HitCase &c = GetParam();
  const MenuButton *hit = find_button(buttons, c.x, c.y);
  if (!c.command) {
    EXPECT_EQ(hit, nullptr);
  } else {
    // An assertion that ends the test here, because the next line dereferences the pointer.
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->command, c.command);
  }
}

// In LaterButtonEdgeInsideEarlier x = 300 is the left edge of "b", which therefore misses, and the
// search goes on to "a", where 100 < 300 < 400.
const HitCase kHitCases[] = {
    {"Inside", 200, 80, "a"},
    {"OnLeftEdge", 100, 80, nullptr},
    {"OnePixelInsideLeft", 101, 80, "a"},
    {"OnTopEdge", 200, 50, nullptr},
    {"OnePixelInsideTop", 200, 51, "a"},
    {"OnTopLeftCorner", 100, 50, nullptr},
    {"OnePixelInsideCorner", 101, 51, "a"},
    {"OnRightEdge", 400, 80, nullptr},
    {"OnePixelInsideRight", 399, 80, "a"},
    {"OnBottomEdge", 200, 150, nullptr},
    {"OnePixelInsideBottom", 200, 149, "a"},
    {"OverlapGoesToLaterButton", 350, 120, "b"},
    {"LaterButtonEdgeInsideEarlier", 300, 120, "a"},
    {"OnlyLaterButton", 500, 180, "b"},
    {"Outside", 50, 20, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Points, HitTest, testing::ValuesIn(kHitCases),
                         [](const testing::TestParamInfo<HitCase> &info) {
                           // The names become part of the test names, so they must be unique and
                           // free of spaces.
                           return info.param.name;
                         });

TEST(Buttons, ButtonPartlyOffScreenStillHitAtOrigin) {
  ButtonList buttons;
  add_button(buttons, -5, -5, "off");
  ASSERT_NE(find_button(buttons, 0, 0), nullptr);
}

TEST(Buttons, NoButtonsNoHit) { EXPECT_EQ(find_button(ButtonList{}, 0, 0), nullptr); }

}  // namespace
