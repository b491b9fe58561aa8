/*
 * Runs lists of words through the reader and compares the resulting options and warnings with a
 * table. The table covers accepted words, refused ones and a device list continued over commas. A
 * second test looks for the words in the help text, so that the help and the reader do not drift
 * apart unnoticed.
 */
#include "recovery_menu/native/dfb_words.h"

#include <gtest/gtest.h>

namespace {

// One list and the complete outcome expected of it, with unchanged fields given at their defaults.
struct WordsCase {
  const char *list;
  const char *fbdev;
  int width, height;
  std::vector<std::string> devices;
  std::vector<std::string> warnings;
};

TEST(NativeDfbWords, ReadsTheWordsOfTheFrameBufferAndWarnsOfTheRest) {
  // The doubled comma in one list must add no warning of its own, while a bare "fbdev" must,
  // because it lacks a value.
  const WordsCase cases[] = {
      {"system=fbdev,fbdev=/dev/fb1,quiet", "/dev/fb1", 0, 0, {}, {}},
      {"mode=800x480,no-cursor", "/dev/fb0", 800, 480, {}, {}},
      {"linux-input-devices=/dev/input/event2,/dev/input/event5,quiet",
       "/dev/fb0",
       0,
       0,
       {"/dev/input/event2", "/dev/input/event5"},
       {}},
      {"system=x11,mode=800x480",
       "/dev/fb0",
       800,
       480,
       {},
       {"--dfb:system=x11: this build draws on the Linux frame buffer (system=fbdev) only; ignored"}},
      {"bg-none,depth=16,,fbdev",
       "/dev/fb0",
       0,
       0,
       {},
       {"--dfb:bg-none: not a word of the frame buffer backend; ignored",
        "--dfb:depth=16: not a word of the frame buffer backend; ignored",
        "--dfb:fbdev: not a word of the frame buffer backend; ignored"}},
      {"mode=800,mode=0x480,mode=800x480x",
       "/dev/fb0",
       0,
       0,
       {},
       {"--dfb:mode=800: a mode is WIDTHxHEIGHT; ignored",
        "--dfb:mode=0x480: a mode is WIDTHxHEIGHT; ignored",
        "--dfb:mode=800x480x: a mode is WIDTHxHEIGHT; ignored"}},
      // A path ends the device list where it stands alone after an option.
      {"quiet,/dev/input/event3",
       "/dev/fb0",
       0,
       0,
       {},
       {"--dfb:/dev/input/event3: not a word of the frame buffer backend; ignored"}},
  };
  for (const WordsCase &c : cases) {
    // Fresh for each case, since the reader adds to what it is given and would carry devices and
    // warnings over.
    NativeOptions options;
    std::vector<std::string> warnings;
    read_dfb_words(c.list, options, warnings);
    EXPECT_EQ(options.fbdev, c.fbdev) << c.list;
    EXPECT_EQ(options.mode_width, c.width) << c.list;
    EXPECT_EQ(options.mode_height, c.height) << c.list;
    EXPECT_EQ(options.input_devices, c.devices) << c.list;
    // Whole vectors are compared, so the order and number of the warnings count as well as their
    // wording.
    EXPECT_EQ(warnings, c.warnings) << c.list;
  }
}

TEST(NativeDfbWords, HelpNamesEveryWordItReads) {
  const std::string help = dfb_words_help();
  for (const char *word : {"system=fbdev", "fbdev=", "mode=", "linux-input-devices=", "quiet",
                           "no-cursor", "DFBARGS"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
