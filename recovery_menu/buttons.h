// The menu's buttons as the input loop sees them: where each lies and what it
// runs, and the hit test of a touch.
#pragma once

#include <string>
#include <vector>

// Every button covers the same rectangle from its top-left corner.
constexpr int kButtonWidth = 300;
constexpr int kButtonHeight = 100;

// What the input loop needs of a drawn button: where a touch hits it and what
// it runs, and its label for drawing it again (--confirm).
struct MenuButton {
  int left;
  int right;
  int top;
  int bottom;
  std::string command;
  std::string label;
};

// Buttons in the order they were added, which is the order they were drawn:
// the last one lies on top.
using ButtonList = std::vector<MenuButton>;

void add_button(ButtonList &buttons, int x, int y, std::string command, std::string label = {});

// The topmost button with the point strictly inside its rectangle (a point on
// an edge line is outside), or nullptr.
const MenuButton *find_button(const ButtonList &buttons, int x, int y);
