// The fixed screen, the buttons of the menu file, the time-out screen, the
// wait screen behind a chosen button and what became of its command.
#include "recovery_menu/menu_screen.h"

#include "recovery_menu/device_paths.h"
#include "recovery_menu/label.h"
#include "recovery_menu/menu_file.h"
#include "recovery_menu/regular_file.h"

#include <unistd.h>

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

// A text from its left end at the baseline, piece by piece, up to the
// screen's right edge; nothing past the edge could be seen.
void draw_text_pieces(ScreenFont font, const std::string &text, int x, int baseline) {
  int pen = x;
  for (std::size_t start = 0; start < text.size() && pen < screen_width;) {
    const std::size_t end = label_piece_end(text, start);
    const char *piece = text.data() + start;
    const int length = static_cast<int>(end - start);
    const int width = screen_text_width(font, piece, length);
    if (pen + width > 0) screen_draw_text(piece, length, pen, baseline, TextPlace::left);
    pen += width;
    start = end;
  }
}

// The width of a text, measured piece by piece, up to a little beyond the
// screen's.
int text_width(ScreenFont font, const std::string &text) {
  int total = 0;
  for (std::size_t start = 0; start < text.size() && total <= screen_width;) {
    const std::size_t end = label_piece_end(text, start);
    total += screen_text_width(font, text.data() + start, static_cast<int>(end - start));
    start = end;
  }
  return total;
}

// A line of any length centred on the screen at the message baseline; one
// wider than the screen starts at its left edge.
void draw_message_line(ScreenFont font, const std::string &line) {
  const int width = text_width(font, line);
  const int left = width <= screen_width ? screen_width / 2 - width / 2 : 0;
  draw_text_pieces(font, line, left, message_baseline());
}

void draw_button_face(const MenuButton &button, bool pressed) {
  const int x = button.left;
  const int y = button.top;
  set_colour(pressed ? kButtonPressedFace : kButtonFace);
  screen_fill_rectangle(x, y, kButtonWidth, kButtonHeight);
  set_colour(pressed ? kButtonDarkEdge : kButtonLightEdge);
  screen_fill_rectangle(x, y, kButtonWidth, kButtonEdge);
  screen_fill_rectangle(x, y, kButtonEdge, kButtonHeight);
  set_colour(pressed ? kButtonLightEdge : kButtonDarkEdge);
  screen_fill_rectangle(x + kButtonWidth - kButtonEdge, y + kButtonEdge, kButtonEdge,
                        kButtonHeight - kButtonEdge);
  screen_fill_rectangle(x + kButtonEdge, y + kButtonHeight - kButtonEdge,
                        kButtonWidth - kButtonEdge, kButtonEdge);
}

void draw_button_label(int x, int y, const std::string &label) {
  screen_set_font(ScreenFont::small);
  set_colour(kBlack);
  draw_text_pieces(ScreenFont::small, label, x + kLabelLeft, y + kLabelBaseline);
}

// The content area emptied for a message in the header text's place.
void clear_content_area() {
  set_colour(kBlack);
  screen_fill_rectangle(0, kStripHeight, screen_width, screen_height - kStripHeight);
}

// A one-line message centred where the header text stands.
void draw_centred_message(const char *text) {
  set_colour(kMessageColour);
  screen_draw_text(text, -1, screen_width / 2, message_baseline(), TextPlace::centre);
}

}  // namespace

void draw_fixed_screen(const MenuButton *selected) {
  screen_clear(ScreenColour{0, 0, 0, 0});
  screen_set_font(ScreenFont::normal);
  screen_draw_header_picture();
  clear_content_area();
  if (selected) {
    set_colour(kMessageColour);
    draw_message_line(ScreenFont::normal, "Touch again to confirm: " + selected->label);
  } else {
    draw_centred_message("Press Cancel two times to reboot.");
  }
}

void draw_menu_file_buttons() {
  const StdioFile file = open_regular_file(RECOVERY_MENU_MENU_FILE);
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

void draw_button(int x, int y, const std::string &label, std::string command) {
  // Recorded first, so that a button that can't be had is not drawn either.
  // The label is kept only where the button may have to be drawn again.
  add_button(buttons, x, y, std::move(command), menu_options.confirm ? label : std::string());
  draw_button_face(buttons.back(), false);
  draw_button_label(x, y, label);
}

void draw_menu(const MenuButton *selected) {
  draw_fixed_screen(selected);
  for (const MenuButton &button : buttons) {
    draw_button_face(button, &button == selected);
    draw_button_label(button.left, button.top, button.label);
  }
}

void show_menu(const MenuButton *selected) {
  draw_menu(selected);
  screen_flip();
}

void draw_time_out_screen() {
  screen_clear(ScreenColour{0, 0, 0, 0});
  // No font is set: whichever the screen was drawn with last.
  set_colour(kMessageColour);
  screen_draw_text("Timed out.", -1, screen_width / 2, screen_height / 2, TextPlace::centre);
}

void show_time_out() {
  draw_time_out_screen();
  screen_flip();
  sleep(1);
}

void draw_wait_screen() {
  clear_content_area();
  // In font_small, which the buttons left set.
  draw_centred_message("Please wait, action in progress... (can take ~5 minutes)");
}

void draw_result_screen(const std::string &text) {
  clear_content_area();
  // In font_small, as the wait message.
  draw_centred_message(text.c_str());
}
