// The menu's own command-line options, read once DirectFB has taken its
// --dfb: ones. Without any of them the menu behaves as it always has.
#pragma once

#include <string>
#include <vector>

// Bounds of the options' values, in seconds.
constexpr int kShowResultMin = 1;
constexpr int kShowResultMax = 600;
constexpr int kIdleTimeoutMin = 5;
constexpr int kIdleTimeoutMax = 3600;

struct MenuOptions {
  // A first touch selects a button, a second one on it runs its command.
  bool confirm = false;
  // How long the outcome of a button's command shows, 0 for not at all (the
  // menu then ends with 0 whatever the command returned).
  int show_result_seconds = 0;
  // The touch calibration file, empty for none.
  std::string pointercal;
  // The time-out counted from the last input event, 0 for the one minute
  // counted from the first screen.
  int idle_timeout_seconds = 0;
};

struct OptionsReading {
  enum What { run, help, version } what = run;
  MenuOptions options;
  // For run: one line for each option left out, without the program name.
  std::vector<std::string> warnings;
};

// Reads the words after the program name. Words that don't start with '-'
// are left alone, as the menu has always ignored them; so is every word
// after "--". The menu is what a broken device falls back on, so no option
// keeps it from coming up: an unknown option, and one whose value is wrong
// or missing, is left out as if it had not been given, with a warning.
OptionsReading read_menu_options(const std::vector<std::string> &words);

// The usage line, with its newline.
std::string usage_line(const std::string &program);
// The text of --help.
std::string help_text(const std::string &program);
