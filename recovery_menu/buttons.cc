#include "buttons.h"

#include <utility>

void add_button(ButtonList& buttons, int x, int y, std::string command) {
  buttons.push_back(MenuButton{x, x + button_width, y, y + button_height, std::move(command)});
}

const MenuButton* find_button(const ButtonList& buttons, int x, int y) {
  for (auto button = buttons.rbegin(); button != buttons.rend(); ++button) {
    if (button->left < x && x < button->right && button->top < y && y < button->bottom) {
      return &*button;
    }
  }
  return nullptr;
}
