/*
 * Turns the words of a command line into menu options, or into another outcome: help, version, or
 * a usage error with its text. The words are walked once from left to right, and the first one
 * that settles the outcome ends the walk, so nothing behind it is checked. Numbers go through one
 * helper that checks digits and bounds, and a second one words the matching error. Nothing is
 * printed here: the results and texts are returned for the caller to act on, and the help text
 * embeds the usage line.
 */
#include "recovery_menu/options.h"

#include <cstddef>

namespace {

// A number of seconds within [min, max]: decimal digits only.
bool parse_seconds(const std::string &text, int min, int max, int &seconds) {
  // At most nine characters, so that the sum below can't overflow: 999999999 still fits a 32-bit
  // int. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return false;
    value = value * 10 + (digit - '0');
  }
  if (value < min || value > max) return false;
  // Written only after the checks above, so a refused text leaves the caller's number as it was.
  seconds = value;
  return true;
}

std::string seconds_error(const std::string &option, int min, int max) {
  return option + " needs a number of seconds from " + std::to_string(min) + " to " +
         std::to_string(max);
}

}  // namespace

OptionsReading read_menu_options(const std::vector<std::string> &words) {
  OptionsReading reading;
  for (std::size_t i = 0; i < words.size(); i++) {
    const std::string &word = words[i];
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-') continue;
    // An unknown option further on can't turn this into an error, but one further left has already
    // returned.
    if (word == "--help" || word == "-h") {
      reading.what = OptionsReading::help;
      return reading;
    }
    if (word == "--version") {
      reading.what = OptionsReading::version;
      return reading;
    }
    if (word == "--confirm") {
      reading.options.confirm = true;
      continue;
    }

    // The options with a value: --name=VALUE or --name VALUE.
    const std::size_t equals = word.find('=');
    // Without a '=' the position is npos and substr gives the whole word; "--show-result=5" gives
    // "--show-result", and the value below is "5".
    const std::string name = word.substr(0, equals);
    const bool takes_value =
        name == "--show-result" || name == "--pointercal" || name == "--idle-timeout";
    // "--confirm=yes" ends up here too, since only the bare word matched above; the message quotes
    // the word in full.
    if (!takes_value) {
      reading.what = OptionsReading::usage_error;
      reading.error = "unknown option " + word;
      return reading;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < words.size()) {
      // The next word is taken whatever it looks like, even with a leading '-', and the increment
      // keeps the loop from reading it again as an option.
      value = words[++i];
    } else {
      reading.what = OptionsReading::usage_error;
      reading.error = name + " needs a value";
      return reading;
    }

    bool good = true;
    if (name == "--show-result") {
      good =
          parse_seconds(value, kShowResultMin, kShowResultMax, reading.options.show_result_seconds);
      if (!good) reading.error = seconds_error(name, kShowResultMin, kShowResultMax);
    } else if (name == "--idle-timeout") {
      good = parse_seconds(value, kIdleTimeoutMin, kIdleTimeoutMax,
                           reading.options.idle_timeout_seconds);
      if (!good) reading.error = seconds_error(name, kIdleTimeoutMin, kIdleTimeoutMax);
    } else {
      good = !value.empty();
      reading.options.pointercal = value;
      if (!good) reading.error = name + " needs a file name";
    }
    if (!good) {
      reading.what = OptionsReading::usage_error;
      return reading;
    }
  }
  return reading;
}

std::string usage_line(const std::string &program) {
  return "Usage: " + program +
         " [--dfb:OPTION,...] [--confirm] [--show-result=SECONDS] [--pointercal=FILE]"
         " [--idle-timeout=SECONDS]\n";
}

std::string help_text(const std::string &program) {
  return "Recovery menu by the theme tools developers\n"
         "Copyright (C) 2026 the theme tools developers; free to use, change and share.\n\n" +
         usage_line(program) +
         "\n"
         "Shows one button for each line of the menu file on the whole screen and runs\n"
         "the command of the button touched. Pressing Cancel twice ends the menu.\n\n"
         "Options:\n"
         "  --confirm               a first touch selects a button, a second touch on it\n"
         "                          within 10 seconds runs its command\n"
         "  --show-result=SECONDS   show how the command ended for SECONDS (1 to 600), then\n"
         "                          end with the command's status\n"
         "  --pointercal=FILE       calibrate the touch screen with a tslib pointercal file\n"
         "  --idle-timeout=SECONDS  time out SECONDS (5 to 3600) after the last input,\n"
         "                          instead of a minute after the menu appears\n"
         "  --help                  show this text\n"
         "  --version               show the version\n"
         "  --dfb-help              show DirectFB's own options (--dfb:OPTION,...)\n";
}
