// The menu's program-wide state: the graphics objects, the screen's size, the
// pointer, the buttons and the options, one of each for the whole program.
// main.cc defines them, reads the options, creates the graphics objects at
// start-up and releases them at the end; the screen and the input loop use
// them in between.
#pragma once

#include "recovery_menu/buttons.h"
#include "recovery_menu/calibration.h"
#include "recovery_menu/options.h"
#include "recovery_menu/pointer.h"

#include <directfb.h>

#include <optional>

extern IDirectFB *dfb;
extern IDirectFBEventBuffer *events;
extern IDirectFBSurface *primary;
extern int screen_width;
extern int screen_height;
extern IDirectFBFont *font_small;
extern IDirectFBFont *font_normal;
extern IDirectFBFont *font_large;
extern IDirectFBSurface *background;  // nullptr when the picture couldn't be had
extern PointerState pointer;
extern ButtonList buttons;
extern MenuOptions menu_options;
extern std::optional<Calibration> touch_calibration;  // from --pointercal
