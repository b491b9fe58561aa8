// The native backend's input devices: evdev nodes read directly, each
// grabbed so that its events reach the menu alone, with inotify on
// /dev/input for the devices plugged in later. input.cc (the seam's input
// functions) reads them.
#pragma once

#include <string>
#include <vector>

// Opens the devices named, or, with none named, every /dev/input/event* and
// those that appear later.
void open_input_devices(const std::vector<std::string> &paths);

void close_input_devices();
