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

std::string seconds_needed(int min, int max) {
  return "not a number of seconds from " + std::to_string(min) + " to " + std::to_string(max);
}

// Reads one value into the options; what is wrong with it, or nothing.
std::string take_value(const std::string &name, const std::string &value, MenuOptions &options) {
  if (name == "--show-result") {
    if (!parse_seconds(value, kShowResultMin, kShowResultMax, options.show_result_seconds))
      return seconds_needed(kShowResultMin, kShowResultMax);
  } else if (name == "--idle-timeout") {
    if (!parse_seconds(value, kIdleTimeoutMin, kIdleTimeoutMax, options.idle_timeout_seconds))
      return seconds_needed(kIdleTimeoutMin, kIdleTimeoutMax);
  } else {
    if (value.empty()) return "no file name";
    options.pointercal = value;
  }
  return "";
}

bool is_option(const std::string &word) { return word.size() >= 2 && word[0] == '-'; }

}  // namespace

OptionsReading read_menu_options(const std::vector<std::string> &words) {
  OptionsReading reading;
  for (std::size_t i = 0; i < words.size(); i++) {
    const std::string &word = words[i];
    if (word == "--") break;
    if (!is_option(word)) continue;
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
    const std::string name = word.substr(0, equals);
    if (name != "--show-result" && name != "--pointercal" && name != "--idle-timeout") {
      reading.warnings.push_back("ignoring unknown option " + word);
      continue;
    }
    std::string given = word;
    std::string value;
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < words.size() && words[i + 1].rfind("--", 0) != 0) {
      // A next word that is an option of its own is read as one: the value
      // was left out, and that option still counts.
      value = words[++i];
      given += " " + value;
    } else {
      reading.warnings.push_back("ignoring " + word + ": no value given");
      continue;
    }
    const std::string wrong = take_value(name, value, reading.options);
    if (!wrong.empty()) reading.warnings.push_back("ignoring " + given + ": " + wrong);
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
         "  --pointercal=FILE       calibrate the touch screen with a tslib pointercal file,\n"
         "                          as ts_calibrate writes it (rotation included)\n"
         "  --idle-timeout=SECONDS  time out SECONDS (5 to 3600) after the last touch or key,\n"
         "                          instead of a minute after the menu appears\n"
         "  --help                  show this text\n"
         "  --version               show the version\n"
         "  --dfb-help              show DirectFB's own options (--dfb:OPTION,...)\n\n"
         "An unknown option, or one with a wrong or missing value, is ignored with a\n"
         "warning, and so is a calibration file that can't be used: the menu comes up.\n";
}
