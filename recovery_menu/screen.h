// The screen that the menu draws on, behind one small set of plain functions
// so that the menu's logic knows no graphics library: recovery_menu/directfb/
// draws through DirectFB, recovery_menu/native/ on the Linux frame buffer
// itself. There is one screen for the whole program, opened at start-up and
// closed at the end; every drawing goes into its back buffer and shows on the
// next flip.
#pragma once

#include "recovery_menu/devices.h"

#include <cstdint>

struct ScreenColour {
  std::uint8_t red, green, blue, alpha;
};

// The one font file at the three heights that the menu draws with.
enum class ScreenFont { small, normal, large };

// Where a text stands on its baseline: from its left end, or centred on x.
enum class TextPlace { left, centre };

struct ScreenMode {
  int width;
  int height;
  int bits_per_pixel;
};

// The status with which the menu ends when it has no screen to draw on or no
// font to draw with.
constexpr int kNoScreenStatus = 3;

// Each function that can fail at start-up ends the program with the
// backend's report of what is missing. The report names the line of the
// menu's own call (the caller's file and line, filled in by default), so
// that it reads the same whichever backend made it.

// Takes the backend's own words (--dfb:...) out of the command line, before
// the menu reads its own.
void take_screen_options(int &argc, char **&argv, const char *file = __builtin_FILE(),
                         int line = __builtin_LINE());

// Brings up the screen, full screen, and the input devices, which it lists
// into `devices`.
void open_screen(DeviceList &devices, const char *file = __builtin_FILE(),
                 int line = __builtin_LINE());

ScreenMode screen_mode();

// Opens the font file at a height in pixels as one of the three fonts.
void open_font(ScreenFont font, const char *font_file, int height,
               const char *file = __builtin_FILE(), int line = __builtin_LINE());

void screen_clear(ScreenColour colour);
void screen_set_colour(ScreenColour colour);
void screen_fill_rectangle(int x, int y, int width, int height);
// The font of the texts drawn from here on.
void screen_set_font(ScreenFont font);
// The width of `length` bytes of UTF-8 text in a font, in pixels.
int screen_text_width(ScreenFont font, const char *text, int length);
// `length` bytes of UTF-8 text, or all of it up to its NUL with -1, in the
// current font and colour, its baseline at y.
void screen_draw_text(const char *text, int length, int x, int y, TextPlace place);

// The header picture at its own size, laid over opaque black, in the
// screen's format, composed once at start-up. A picture that can't be had
// (background.h bounds it) gets its message on standard error, and the menu
// goes on without it.
void compose_header_picture(const char *path);
// The composed picture at the screen's top-left corner, if there is one.
void screen_draw_header_picture();

// Shows what was drawn.
void screen_flip();

// Releases the screen and the input devices.
void close_screen();
