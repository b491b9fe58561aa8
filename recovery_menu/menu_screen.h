// What the menu draws: the screen's fixed parts and colours, the buttons of
// the menu file, the time-out screen, the wait screen behind a chosen button
// and what became of its command (action.h runs it). Draws on the screen
// (screen.h); each draw_ function draws without flipping, each show_ one
// draws and flips.
#pragma once

#include "recovery_menu/menu_state.h"
#include "recovery_menu/screen.h"

#include <cstdint>
#include <string>

// Rows of the background that stay visible above the content area.
constexpr int kStripHeight = 30;

// Baseline of the one-line messages below the buttons.
inline int message_baseline() { return screen_height - screen_height / 10; }

// A colour that the menu draws in, always opaque.
struct MenuColour {
  std::uint8_t red, green, blue;
};
constexpr MenuColour kBlack{0, 0, 0};
// The header, the wait message and the time-out message.
constexpr MenuColour kMessageColour{244, 247, 251};
// A button's face, and its edges: light along the top and the left, dark
// along the right and the bottom, so that it looks raised.
constexpr MenuColour kButtonFace{249, 209, 157};
constexpr MenuColour kButtonLightEdge{247, 236, 222};
constexpr MenuColour kButtonDarkEdge{249, 192, 119};
// A button selected under --confirm looks pressed: a deeper face, the dark
// edges along the top and the left, the light ones along the right and the
// bottom.
constexpr MenuColour kButtonPressedFace{232, 170, 92};

inline void set_colour(MenuColour colour) {
  screen_set_colour(ScreenColour{colour.red, colour.green, colour.blue, 255});
}

// The header picture's strip, the black content area and the header text,
// without flipping. With a button selected (--confirm), its confirmation
// line stands in the header text's place.
void draw_fixed_screen(const MenuButton *selected = nullptr);

// Reads the menu file and draws one button per line, without flipping. Ends
// the process with status 1 when the file can't be opened.
void draw_menu_file_buttons();

void draw_button(int x, int y, const std::string &label, std::string command);

// The whole menu again: with `selected` (one of `buttons`) drawn pressed and
// its confirmation line in the header text's place, or as at first when it
// is nullptr.
void draw_menu(const MenuButton *selected);
void show_menu(const MenuButton *selected);

// "Timed out." alone on a cleared screen, in the font drawn with last; shown
// for a second.
void draw_time_out_screen();
void show_time_out();

// The wait message behind a chosen button, and the line that tells what
// became of its command (--show-result), each in the content area.
void draw_wait_screen();
void draw_result_screen(const std::string &text);
