// The menu's program-wide state: the screen's size, the pointer, the buttons
// and the options, one of each for the whole program (menu_state.cc). main.cc
// reads the options and opens the screen (screen.h) at start-up; the screen
// and the input loop use them in between.
#pragma once

#include "recovery_menu/buttons.h"
#include "recovery_menu/calibration.h"
#include "recovery_menu/options.h"
#include "recovery_menu/pointer.h"

#include <optional>

extern int screen_width;
extern int screen_height;
extern PointerState pointer;
extern ButtonList buttons;
extern MenuOptions menu_options;
extern std::optional<Calibration> touch_calibration;  // from --pointercal
