/*
 * Runs read_menu_options over a table: each row of kCases gives the words and the reading
 * expected, and one parameterized test body serves all rows. It compares the kind of reading
 * first, then the options and warnings where that kind is run, so help and version rows say
 * nothing about those. A separate test checks the usage and help texts.
 */
#include "recovery_menu/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct OptionsCase {
  const char *name;
  std::vector<std::string> words;
  OptionsReading::What what;
  MenuOptions options;                // when what is run
  std::vector<std::string> warnings;  // when what is run
};

// GoogleTest finds this through the argument's namespace, so it must stay beside OptionsCase; a
// failure then prints the case's name instead of the struct's bytes.
void PrintTo(const OptionsCase &c, std::ostream *os) { *os << c.name; }

// Fills MenuOptions by position, so the parameters must keep the order of its fields. Pass "" for
// no calibration file, not a null pointer, because a std::string is built from it.
MenuOptions with(bool confirm, int show_result, const char *pointercal, int idle) {
  return MenuOptions{confirm, show_result, pointercal, idle};
}

const MenuOptions kNone{};
// The limits are spelled out, not taken from the constants in options.h, so a changed bound needs
// these texts and the rows at its edges changed too. They must stand above kCases, which reads
// them while it is being initialized.
const std::string kShowResultRange = "not a number of seconds from 1 to 600";
const std::string kIdleRange = "not a number of seconds from 5 to 3600";

// Rows sit on both sides of the bounds: 600 is taken and 601 left out, 5 is taken and 4 left out.
// A warning repeats the words as given, with a space in "--show-result 5s" and an equals sign in
// "--show-result=0". A next word with two dashes is not taken as a value, so "--idle-timeout
// --confirm" warns and still sets confirm, while "--pointercal -cal" takes -cal.
const OptionsCase kCases[] = {
    {"Nothing", {}, OptionsReading::run, kNone, {}},
    // Words that are no options were always ignored, and still are.
    {"WordsAreIgnored", {"menu", "-", "extra"}, OptionsReading::run, kNone, {}},
    {"AfterDoubleDashAllIsIgnored", {"--", "--bogus", "--confirm"}, OptionsReading::run, kNone, {}},
    {"Confirm", {"--confirm"}, OptionsReading::run, with(true, 0, "", 0), {}},
    {"AllWithEquals",
     {"--confirm", "--show-result=5", "--pointercal=/etc/pointercal", "--idle-timeout=300"},
     OptionsReading::run,
     with(true, 5, "/etc/pointercal", 300),
     {}},
    {"ValuesAsNextWord",
     {"--show-result", "600", "--pointercal", "cal", "--idle-timeout", "5"},
     OptionsReading::run,
     with(false, 600, "cal", 5),
     {}},
    {"LastOneCounts",
     {"--show-result=1", "--show-result=2"},
     OptionsReading::run,
     with(false, 2, "", 0),
     {}},
    {"IdleAtItsTop", {"--idle-timeout=3600"}, OptionsReading::run, with(false, 0, "", 3600), {}},
    {"Help", {"--confirm", "--help", "--bogus"}, OptionsReading::help, kNone, {}},
    {"HelpAfterAWrongOne", {"--bogus", "--help"}, OptionsReading::help, kNone, {}},
    {"ShortHelp", {"-h"}, OptionsReading::help, kNone, {}},
    {"Version", {"--version"}, OptionsReading::version, kNone, {}},

    // Whatever else is given, the menu comes up: what is wrong is left out,
    // one warning each, and the options beside it still count.
    {"Unknown",
     {"--confirm", "--bogus", "--show-result=3"},
     OptionsReading::run,
     with(true, 3, "", 0),
     {"ignoring unknown option --bogus"}},
    {"UnknownShort", {"-x"}, OptionsReading::run, kNone, {"ignoring unknown option -x"}},
    {"ConfirmTakesNoValue",
     {"--confirm=yes"},
     OptionsReading::run,
     kNone,
     {"ignoring unknown option --confirm=yes"}},
    {"ShowResultZero",
     {"--show-result=0"},
     OptionsReading::run,
     kNone,
     {"ignoring --show-result=0: " + kShowResultRange}},
    {"ShowResultTooLong",
     {"--show-result=601"},
     OptionsReading::run,
     kNone,
     {"ignoring --show-result=601: " + kShowResultRange}},
    {"ShowResultNotANumber",
     {"--show-result", "5s"},
     OptionsReading::run,
     kNone,
     {"ignoring --show-result 5s: " + kShowResultRange}},
    {"ShowResultNegative",
     {"--show-result=-5"},
     OptionsReading::run,
     kNone,
     {"ignoring --show-result=-5: " + kShowResultRange}},
    {"ShowResultHuge",
     {"--show-result=99999999999999999999"},
     OptionsReading::run,
     kNone,
     {"ignoring --show-result=99999999999999999999: " + kShowResultRange}},
    {"AWrongValueLeavesTheOneBefore",
     {"--show-result=7", "--show-result=0"},
     OptionsReading::run,
     with(false, 7, "", 0),
     {"ignoring --show-result=0: " + kShowResultRange}},
    {"ShowResultWithoutValue",
     {"--show-result"},
     OptionsReading::run,
     kNone,
     {"ignoring --show-result: no value given"}},
    {"AMissingValueDoesNotTakeTheNextOption",
     {"--idle-timeout", "--confirm", "--pointercal", "--show-result", "9"},
     OptionsReading::run,
     with(true, 9, "", 0),
     {"ignoring --idle-timeout: no value given", "ignoring --pointercal: no value given"}},
    {"IdleTooShort",
     {"--idle-timeout=4"},
     OptionsReading::run,
     kNone,
     {"ignoring --idle-timeout=4: " + kIdleRange}},
    {"IdleTooLong",
     {"--idle-timeout=3601"},
     OptionsReading::run,
     kNone,
     {"ignoring --idle-timeout=3601: " + kIdleRange}},
    {"IdleEmpty",
     {"--idle-timeout="},
     OptionsReading::run,
     kNone,
     {"ignoring --idle-timeout=: " + kIdleRange}},
    {"PointercalEmpty",
     {"--pointercal="},
     OptionsReading::run,
     kNone,
     {"ignoring --pointercal=: no file name"}},
    {"PointercalMayStartWithADash",
     {"--pointercal", "-cal"},
     OptionsReading::run,
     with(false, 0, "-cal", 0),
     {}},
    {"PointercalWithTwoDashesAfterEquals",
     {"--pointercal=--cal"},
     OptionsReading::run,
     with(false, 0, "--cal", 0),
     {}},
    {"EveryWrongOneWarnsOnce",
     {"--a", "--show-result=0", "--b", "--idle-timeout=x", "--confirm"},
     OptionsReading::run,
     with(true, 0, "", 0),
     {"ignoring unknown option --a", "ignoring --show-result=0: " + kShowResultRange,
      "ignoring unknown option --b", "ignoring --idle-timeout=x: " + kIdleRange}},
};

class Options : public testing::TestWithParam<OptionsCase> {};

TEST_P(Options, ReadAsTheyStand) {
  const OptionsCase &c = GetParam();
  const OptionsReading reading = read_menu_options(c.words);
  // Stops the case here on a mismatch, since the options and warnings of another kind of reading
  // would mean nothing.
  ASSERT_EQ(reading.what, c.what);
  if (c.what == OptionsReading::run) {
    EXPECT_EQ(reading.options.confirm, c.options.confirm);
    EXPECT_EQ(reading.options.show_result_seconds, c.options.show_result_seconds);
    EXPECT_EQ(reading.options.pointercal, c.options.pointercal);
    EXPECT_EQ(reading.options.idle_timeout_seconds, c.options.idle_timeout_seconds);
    // Vectors compare by length, text and order, so warnings must come in the order of the words,
    // with none added.
    EXPECT_EQ(reading.warnings, c.warnings);
  }
}

INSTANTIATE_TEST_SUITE_P(Words, Options, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OptionsCase> &info) {
                           // GoogleTest needs these names unique and without spaces or dashes,
                           // hence the run-together words in the table.
                           return info.param.name;
                         });

TEST(OptionsText, UsageIsOneLineAndHelpNamesEveryOption) {
  const std::string usage = usage_line("recovery_menu");
  // The first newline must also be the last character. An empty text would pass here, as npos
  // equals 0 - 1 in size_t, but fails the next check.
  EXPECT_EQ(usage.find('\n'), usage.size() - 1);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(usage.rfind("Usage: recovery_menu ", 0), 0u);
  const std::string help = help_text("recovery_menu");
  EXPECT_NE(help.find(usage), std::string::npos);
  // The newline and two spaces before the name mean that an option must begin a line of its own; a
  // mention within a sentence doesn't count.
  for (const char *option : {"--confirm", "--show-result=SECONDS", "--pointercal=FILE",
                             "--idle-timeout=SECONDS", "--help", "--version", "--dfb-help"})
    EXPECT_NE(help.find(std::string("\n  ") + option), std::string::npos) << option;
}

}  // namespace
