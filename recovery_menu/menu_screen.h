// What the menu draws: the screen's fixed parts and colours, the buttons of
// the menu file, and the wait screen behind a chosen button. Draws on
// `primary` (menu_state.h).
#pragma once

#include "recovery_menu/menu_state.h"

#include <string>

// Rows of the background that stay visible above the content area.
constexpr int kStripHeight = 30;

// Baseline of the one-line messages below the buttons.
inline int message_baseline() { return screen_height - screen_height / 10; }

// A colour that the menu draws in, always opaque.
struct MenuColour {
  u8 red, green, blue;
};
constexpr MenuColour kBlack{0, 0, 0};
// The header, the wait message and the time-out message.
constexpr MenuColour kMessageColour{244, 247, 251};
// A button's face, and its edges: light along the top and the left, dark
// along the right and the bottom, so that it looks raised.
constexpr MenuColour kButtonFace{249, 209, 157};
constexpr MenuColour kButtonLightEdge{247, 236, 222};
constexpr MenuColour kButtonDarkEdge{249, 192, 119};

inline void set_colour(IDirectFBSurface *surface, MenuColour colour) {
  surface->SetColor(surface, colour.red, colour.green, colour.blue, 255);
}

// Reads the menu file and draws one button per line, without flipping. Ends
// the process with status 1 when the file can't be opened.
void read_menu_file();

void draw_button(int x, int y, const std::string &label, std::string command);

// Shows the wait screen, runs the command through the shell and ends the
// process with status 0.
[[noreturn]] void run_action(const std::string &command);
