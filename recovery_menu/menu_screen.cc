// The buttons of the menu file and the wait screen behind a chosen one.

#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "device_paths.h"
#include "label.h"
#include "menu_file.h"
#include "screen.h"

void read_menu_file() {
  const MenuFile file = open_menu_file(RECOVERY_MENU_MENU_FILE);
  if (!file) std::exit(1);
  try {
    read_menu_lines(file.get(), MenuFileLimits{}, [](const std::string& line) {
      try {
        std::optional<MenuLine> entry = parse_menu_line(line);
        if (entry) draw_button(entry->x, entry->y, entry->label, std::move(entry->command));
      } catch (const std::bad_alloc&) {
        // No room for this line's button: it is left out.
      }
    });
  } catch (const std::bad_alloc&) {
    // No room for the next line: the file ends here, the buttons so far stay.
  }
}

namespace {

// The label from its left end at the baseline, piece by piece, up to the
// screen's right edge; nothing past the edge could be seen.
void draw_label(const std::string& label, int x, int baseline) {
  int pen = x;
  for (std::size_t start = 0; start < label.size() && pen < screen_width;) {
    const std::size_t end = label_piece_end(label, start);
    const char* piece = label.data() + start;
    const int length = static_cast<int>(end - start);
    int width = 0;
    font_small->GetStringWidth(font_small, piece, length, &width);
    if (pen + width > 0) primary->DrawString(primary, piece, length, pen, baseline, DSTF_LEFT);
    pen += width;
    start = end;
  }
}

}  // namespace

void draw_button(int x, int y, const std::string& label, std::string command) {
  // Recorded first, so that a button that can't be had is not drawn either.
  add_button(buttons, x, y, std::move(command));

  primary->SetColor(primary, 249, 209, 157, 255);
  primary->FillRectangle(primary, x, y, button_width, button_height);
  // Light edges along the top and the left, dark along the right and the
  // bottom, so that the button looks raised.
  primary->SetColor(primary, 247, 236, 222, 255);
  primary->FillRectangle(primary, x, y, button_width, 5);
  primary->FillRectangle(primary, x, y, 5, button_height);
  primary->SetColor(primary, 249, 192, 119, 255);
  primary->FillRectangle(primary, x + button_width - 5, y + 5, 5, button_height - 5);
  primary->FillRectangle(primary, x + 5, y + button_height - 5, button_width - 5, 5);

  primary->SetFont(primary, font_small);
  primary->SetColor(primary, 0, 0, 0, 255);
  draw_label(label, x + 20, y + 60);
}

void run_action(const std::string& command) {
  primary->SetColor(primary, 0, 0, 0, 255);
  primary->FillRectangle(primary, 0, strip_height, screen_width, screen_height - strip_height);
  // In font_small, which the buttons left set.
  primary->SetColor(primary, light_red, light_green, light_blue, 255);
  primary->DrawString(primary, "Please wait, action in progress... (can take ~5 minutes)", -1, screen_width / 2,
                      message_baseline(), DSTF_CENTER);
  primary->Flip(primary, nullptr, DSFLIP_NONE);

  // The whole command, its newline included; whatever it does, the menu is done.
  std::system(command.c_str());
  std::exit(0);
}
