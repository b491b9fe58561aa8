/*
 * Keeps the menu's buttons as rectangles in a list and finds the one under a touch by searching
 * that list from its end.
 */
#include "recovery_menu/buttons.h"

#include <algorithm>
#include <utility>

void add_button(ButtonList &buttons, int x, int y, std::string command, std::string label) {
  buttons.push_back(
      MenuButton{x, x + kButtonWidth, y, y + kButtonHeight, std::move(command), std::move(label)});
}

const MenuButton *find_button(const ButtonList &buttons, int x, int y) {
  // Newest first: the button drawn last lies on top.
  const auto hit = std::find_if(buttons.rbegin(), buttons.rend(), [x, y](const MenuButton &button) {
    return button.left < x && x < button.right && button.top < y && y < button.bottom;
  });
  // The pointer leads into the list's own storage, so adding a button later may leave it dangling.
  return hit == buttons.rend() ? nullptr : &*hit;
}
