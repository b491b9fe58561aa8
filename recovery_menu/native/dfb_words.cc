/*
 * Turns one comma-separated list into option values and warning lines in a single pass from left
 * to right. The list is cut into words first, then each word is split at its first equals sign and
 * tested against the known names. A bad word does not stop the pass; it adds a warning and the
 * next word is read. One flag passes from word to word, so the order of the words matters for
 * device paths.
 */
#include "recovery_menu/native/dfb_words.h"

#include <cstddef>

namespace {

// Empty stretches between commas are dropped, so "a,,b" gives two words and an empty list gives
// none. The caller relies on this when it looks at a word's first character.
std::vector<std::string> split_at_commas(const std::string &list) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // The bound includes the size itself: after a trailing comma start equals the size, nothing is
  // added and the loop ends at the break.
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::size_t end = comma == std::string::npos ? list.size() : comma;
    if (end > start) words.push_back(list.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return words;
}

// A positive number of decimal digits, up to 5 of them.
bool read_size(const std::string &text, int &size) {
  // Five digits keep the value at 99999 or below, so the sum cannot overflow an int.
  if (text.empty() || text.size() > 5) return false;
  size = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return false;
    size = size * 10 + (digit - '0');
  }
  return size > 0;
}

bool read_mode(const std::string &value, int &width, int &height) {
  // The cut is at the first x, so "800x480x" leaves "480x" for the height, which read_size refuses
  // at its last character.
  const std::size_t x = value.find('x');
  return x != std::string::npos && read_size(value.substr(0, x), width) &&
         read_size(value.substr(x + 1), height);
}

}  // namespace

void read_dfb_words(const std::string &list, NativeOptions &options,
                    std::vector<std::string> &warnings) {
  const std::vector<std::string> words = split_at_commas(list);
  bool in_devices = false;
  for (const std::string &word : words) {
    const std::size_t equals = word.find('=');
    // Without an equals sign the position is npos, and substr then takes the whole word as the
    // name.
    const std::string name = word.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : word.substr(equals + 1);
    // The devices of linux-input-devices go on after commas, each a path.
    if (in_devices && word[0] == '/') {
      options.input_devices.push_back(word);
      continue;
    }
    // A word that is no path closes the device list, so a path after "quiet" is not taken as a
    // device.
    in_devices = false;
    if (name == "system" && value == "fbdev") continue;
    if (name == "fbdev" && !value.empty()) {
      options.fbdev = value;
      continue;
    }
    if (name == "mode") {
      // Read into locals first: "800x" fills the width before the height fails, and a mode from an
      // earlier word must survive that.
      int width = 0, height = 0;
      if (read_mode(value, width, height)) {
        options.mode_width = width;
        options.mode_height = height;
        continue;
      }
      warnings.push_back("--dfb:" + word + ": a mode is WIDTHxHEIGHT; ignored");
      continue;
    }
    if (name == "linux-input-devices" && !value.empty()) {
      options.input_devices.push_back(value);
      in_devices = true;
      continue;
    }
    // Accepted only when bare; "quiet=1" goes on to the last warning.
    if ((name == "quiet" || name == "no-cursor") && equals == std::string::npos) continue;
    if (name == "system") {
      warnings.push_back(
          "--dfb:" + word +
          ": this build draws on the Linux frame buffer (system=fbdev) only; ignored");
      continue;
    }
    warnings.push_back("--dfb:" + word + ": not a word of the frame buffer backend; ignored");
  }
}

std::string dfb_words_help() {
  return "This recovery_menu draws on the Linux frame buffer itself, without DirectFB.\n"
         "Of DirectFB's options it knows these, given as --dfb:WORD[,WORD]...:\n\n"
         "  system=fbdev                    the Linux frame buffer (the only system)\n"
         "  fbdev=DEVICE                    the frame buffer device (default /dev/fb0)\n"
         "  mode=WIDTHxHEIGHT               the mode to set, where the driver allows it\n"
         "  linux-input-devices=DEVICE[,DEVICE]...\n"
         "                                  the input event devices to read (default: every\n"
         "                                  /dev/input/event*, and those plugged in later)\n"
         "  quiet                           accepted: this backend prints no banner\n"
         "  no-cursor                       accepted: this backend draws no cursor\n\n"
         "Any other word gets a warning and is ignored; DFBARGS and the directfbrc files\n"
         "are not read.\n";
}
