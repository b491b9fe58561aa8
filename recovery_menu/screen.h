#pragma once

// The graphics objects and screen state of the menu, one of each for the
// whole program. main.cc creates them at start-up and releases them at the end.

#include <directfb.h>

#include <string>

#include "buttons.h"
#include "devices.h"
#include "pointer.h"

extern IDirectFB* dfb;
extern IDirectFBEventBuffer* events;
extern IDirectFBSurface* primary;
extern int screen_width;
extern int screen_height;
extern IDirectFBFont* font_small;
extern IDirectFBFont* font_normal;
extern IDirectFBFont* font_large;
extern IDirectFBSurface* background;  // nullptr when the picture couldn't be had
extern PointerState pointer;
extern ButtonList buttons;

// Rows of the background that stay visible above the content area.
constexpr int strip_height = 30;

// Baseline of the one-line messages below the buttons.
inline int message_baseline() { return screen_height - screen_height / 10; }

// Text colour of the header, the wait message and the time-out message.
constexpr u8 light_red = 244, light_green = 247, light_blue = 251;

// Reads the menu file and draws one button per line, without flipping. Ends
// the process with status 1 when the file can't be opened.
void read_menu_file();

void draw_button(int x, int y, const std::string& label, std::string command);

// Shows the wait screen, runs the command through the shell and ends the
// process with status 0.
[[noreturn]] void run_action(const std::string& command);

// Returns when the menu is to close: on the time-out or the exit keys.
void run_input_loop(DeviceList& devices);
