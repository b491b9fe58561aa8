// The virtual console under the frame buffer: put in graphics mode while the
// menu shows, so that its text and cursor don't draw over the menu, and
// given back in text mode on every way out (a normal end, the end after a
// button's command, a fatal report, a signal that ends the program). Its
// keymap gives the keys their symbols (keymap.h).
#pragma once

#include "recovery_menu/native/keymap.h"

#include <optional>

// Opens the console (/dev/tty0) and puts it in graphics mode. Without a
// console the menu goes on: it then draws over the console's text, and keys
// get the built-in keymap.
void take_console();

// Text mode again; safe to call more than once, and from a signal handler.
void give_back_console();

// The keymap's entry for a key code, when there is a console.
std::optional<ConsoleKey> console_key(int code);
