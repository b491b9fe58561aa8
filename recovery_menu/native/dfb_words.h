// The --dfb: words of the command line, read by the native backend as far as
// they mean something on a frame buffer: which device, which mode, which
// input devices. The rest are DirectFB's own and are ignored with a warning.
#pragma once

#include <string>
#include <vector>

struct NativeOptions {
  std::string fbdev = "/dev/fb0";
  // The mode to set, or 0 x 0 for the frame buffer's own.
  int mode_width = 0;
  int mode_height = 0;
  // The input event devices to read; empty for every /dev/input/event*.
  std::vector<std::string> input_devices;
};

// Reads the words of one --dfb: list (what follows "--dfb:"), separated by
// commas, into the options. Appends one warning line (without the program's
// name or a newline) for each word that this backend ignores.
void read_dfb_words(const std::string &list, NativeOptions &options,
                    std::vector<std::string> &warnings);

// The text of --dfb-help: the words this backend knows.
std::string dfb_words_help();
