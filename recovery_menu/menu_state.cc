/*
 * Defines the program-wide variables; both screen dimensions start at 0.
 */
#include "recovery_menu/menu_state.h"

int screen_width = 0;
int screen_height = 0;
PointerState pointer;
ButtonList buttons;
MenuOptions menu_options;
std::optional<Calibration> touch_calibration;
