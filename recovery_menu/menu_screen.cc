// The buttons of the menu file and the wait screen behind a chosen one.
#include "recovery_menu/menu_screen.h"

#include "recovery_menu/device_paths.h"
#include "recovery_menu/label.h"
#include "recovery_menu/menu_file.h"

#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace {

// The raised edges' width, and where a label starts within its button.
constexpr int kButtonEdge = 5;
constexpr int kLabelLeft = 20;
constexpr int kLabelBaseline = 60;

}  // namespace

void read_menu_file() {
  const MenuFile file = open_menu_file(RECOVERY_MENU_MENU_FILE);
  if (!file) std::exit(1);
  try {
    read_menu_lines(file.get(), MenuFileLimits{}, [](const std::string &line) {
      try {
        std::optional<MenuLine> entry = parse_menu_line(line);
        if (entry) draw_button(entry->x, entry->y, entry->label, std::move(entry->command));
      } catch (const std::bad_alloc &) {
        // No room for this line's button: it is left out.
      }
    });
  } catch (const std::bad_alloc &) {
    // No room for the next line: the file ends here, the buttons so far stay.
  }
}

namespace {

// The label from its left end at the baseline, piece by piece, up to the
// screen's right edge; nothing past the edge could be seen.
void draw_label(const std::string &label, int x, int baseline) {
  int pen = x;
  for (std::size_t start = 0; start < label.size() && pen < screen_width;) {
    const std::size_t end = label_piece_end(label, start);
    const char *piece = label.data() + start;
    const int length = static_cast<int>(end - start);
    int width = 0;
    font_small->GetStringWidth(font_small, piece, length, &width);
    if (pen + width > 0) primary->DrawString(primary, piece, length, pen, baseline, DSTF_LEFT);
    pen += width;
    start = end;
  }
}

}  // namespace

void draw_button(int x, int y, const std::string &label, std::string command) {
  // Recorded first, so that a button that can't be had is not drawn either.
  add_button(buttons, x, y, std::move(command));

  set_colour(primary, kButtonFace);
  primary->FillRectangle(primary, x, y, kButtonWidth, kButtonHeight);
  set_colour(primary, kButtonLightEdge);
  primary->FillRectangle(primary, x, y, kButtonWidth, kButtonEdge);
  primary->FillRectangle(primary, x, y, kButtonEdge, kButtonHeight);
  set_colour(primary, kButtonDarkEdge);
  primary->FillRectangle(primary, x + kButtonWidth - kButtonEdge, y + kButtonEdge, kButtonEdge,
                         kButtonHeight - kButtonEdge);
  primary->FillRectangle(primary, x + kButtonEdge, y + kButtonHeight - kButtonEdge,
                         kButtonWidth - kButtonEdge, kButtonEdge);

  primary->SetFont(primary, font_small);
  set_colour(primary, kBlack);
  draw_label(label, x + kLabelLeft, y + kLabelBaseline);
}

void run_action(const std::string &command) {
  set_colour(primary, kBlack);
  primary->FillRectangle(primary, 0, kStripHeight, screen_width, screen_height - kStripHeight);
  // In font_small, which the buttons left set.
  set_colour(primary, kMessageColour);
  primary->DrawString(primary, "Please wait, action in progress... (can take ~5 minutes)", -1,
                      screen_width / 2, message_baseline(), DSTF_CENTER);
  primary->Flip(primary, nullptr, DSFLIP_NONE);

  // The whole command, its newline included; whatever it does, the menu is done.
  std::system(command.c_str());
  std::exit(0);
}
