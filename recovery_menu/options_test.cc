/*
 * Checks the option reader against a table of command lines, and the usage and help texts against
 * each other. Each row holds the words, the expected outcome and, depending on that outcome, the
 * expected options or error text. One parameterised test runs every row through read_menu_options,
 * and the row's name becomes part of the test's name. A separate test ties the help text to the
 * usage line and to the list of options.
 */
#include "recovery_menu/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The words stand without the program name, as read_menu_options expects them.
struct OptionsCase {
  const char *name;
  std::vector<std::string> words;
  OptionsReading::What what;
  MenuOptions options;  // when what is run
  const char *error;    // when what is usage_error
};

// GoogleTest finds this by the argument's type and prints a failing row by its name instead of its
// bytes.
void PrintTo(const OptionsCase &c, std::ostream *os) { *os << c.name; }

// The values fill MenuOptions by position, so their order must follow the order of its fields; a
// field moved there has to be moved here as well.
MenuOptions with(bool confirm, int show_result, const char *pointercal, int idle) {
  return MenuOptions{confirm, show_result, pointercal, idle};
}

// The defaults, expected where no option is given. In rows that don't end in run it only fills the
// place, as the options aren't compared there. It is defined above the table because the rows copy
// it.
const MenuOptions kNone{};

// Bounds are tried from both sides: 600, 3600 and 5 are accepted, while 0, 601, 4 and 3601 are
// refused. The huge number is refused for its length before any digit is added up, and "-5" and
// "5s" for a character that isn't a digit. An empty value after '=' and a value that is absent
// altogether give different errors for --pointercal. The names must be unique and made of letters,
// digits or underscores, since they end up in test names.
const OptionsCase kCases[] = {
    {"Nothing", {}, OptionsReading::run, kNone, ""},
    // Words that are no options were always ignored, and still are.
    {"WordsAreIgnored", {"menu", "-", "extra"}, OptionsReading::run, kNone, ""},
    {"AfterDoubleDashAllIsIgnored", {"--", "--bogus", "--confirm"}, OptionsReading::run, kNone, ""},
    {"Confirm", {"--confirm"}, OptionsReading::run, with(true, 0, "", 0), ""},
    {"AllWithEquals",
     {"--confirm", "--show-result=5", "--pointercal=/etc/pointercal", "--idle-timeout=300"},
     OptionsReading::run,
     with(true, 5, "/etc/pointercal", 300),
     ""},
    {"ValuesAsNextWord",
     {"--show-result", "600", "--pointercal", "cal", "--idle-timeout", "5"},
     OptionsReading::run,
     with(false, 600, "cal", 5),
     ""},
    {"LastOneCounts",
     {"--show-result=1", "--show-result=2"},
     OptionsReading::run,
     with(false, 2, "", 0),
     ""},
    {"IdleAtItsTop", {"--idle-timeout=3600"}, OptionsReading::run, with(false, 0, "", 3600), ""},
    {"Help", {"--confirm", "--help", "--bogus"}, OptionsReading::help, kNone, ""},
    {"ShortHelp", {"-h"}, OptionsReading::help, kNone, ""},
    {"Version", {"--version"}, OptionsReading::version, kNone, ""},
    {"Unknown",
     {"--confirm", "--bogus"},
     OptionsReading::usage_error,
     kNone,
     "unknown option --bogus"},
    {"UnknownShort", {"-x"}, OptionsReading::usage_error, kNone, "unknown option -x"},
    {"ConfirmTakesNoValue",
     {"--confirm=yes"},
     OptionsReading::usage_error,
     kNone,
     "unknown option --confirm=yes"},
    {"ShowResultZero",
     {"--show-result=0"},
     OptionsReading::usage_error,
     kNone,
     "--show-result needs a number of seconds from 1 to 600"},
    {"ShowResultTooLong",
     {"--show-result=601"},
     OptionsReading::usage_error,
     kNone,
     "--show-result needs a number of seconds from 1 to 600"},
    {"ShowResultNotANumber",
     {"--show-result=5s"},
     OptionsReading::usage_error,
     kNone,
     "--show-result needs a number of seconds from 1 to 600"},
    {"ShowResultNegative",
     {"--show-result=-5"},
     OptionsReading::usage_error,
     kNone,
     "--show-result needs a number of seconds from 1 to 600"},
    {"ShowResultHuge",
     {"--show-result=99999999999999999999"},
     OptionsReading::usage_error,
     kNone,
     "--show-result needs a number of seconds from 1 to 600"},
    {"ShowResultWithoutValue",
     {"--show-result"},
     OptionsReading::usage_error,
     kNone,
     "--show-result needs a value"},
    {"IdleTooShort",
     {"--idle-timeout=4"},
     OptionsReading::usage_error,
     kNone,
     "--idle-timeout needs a number of seconds from 5 to 3600"},
    {"IdleTooLong",
     {"--idle-timeout=3601"},
     OptionsReading::usage_error,
     kNone,
     "--idle-timeout needs a number of seconds from 5 to 3600"},
    {"IdleEmpty",
     {"--idle-timeout="},
     OptionsReading::usage_error,
     kNone,
     "--idle-timeout needs a number of seconds from 5 to 3600"},
    {"PointercalEmpty",
     {"--pointercal="},
     OptionsReading::usage_error,
     kNone,
     "--pointercal needs a file name"},
    {"PointercalWithoutValue",
     {"--pointercal"},
     OptionsReading::usage_error,
     kNone,
     "--pointercal needs a value"},
};

class Options : public testing::TestWithParam<OptionsCase> {};

TEST_P(Options, ReadAsTheyStand) {
  const OptionsCase &c = GetParam();
  const OptionsReading reading = read_menu_options(c.words);
  // An assertion that stops the test here, because the options and the error mean little once the
  // outcome is a different one.
  ASSERT_EQ(reading.what, c.what);
  // Options read before a help, version or error word stay in the reading: "--confirm --help"
  // still has confirm set. They are therefore compared only for run.
  if (c.what == OptionsReading::run) {
    EXPECT_EQ(reading.options.confirm, c.options.confirm);
    EXPECT_EQ(reading.options.show_result_seconds, c.options.show_result_seconds);
    EXPECT_EQ(reading.options.pointercal, c.options.pointercal);
    EXPECT_EQ(reading.options.idle_timeout_seconds, c.options.idle_timeout_seconds);
  }
  // Compared for every outcome, so rows that end in run, help or version also check that the error
  // stays empty.
  EXPECT_EQ(reading.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Words, Options, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OptionsCase> &info) {
                           return info.param.name;
                         });

TEST(OptionsText, UsageIsOneLineAndHelpNamesEveryOption) {
  const std::string usage = usage_line("recovery_menu");
  // The first newline is also the last character, which proves both that there is one line and
  // that it is ended.
  EXPECT_EQ(usage.find('\n'), usage.size() - 1);
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(usage.rfind("Usage: recovery_menu ", 0), 0u);
  const std::string help = help_text("recovery_menu");
  EXPECT_NE(help.find(usage), std::string::npos);
  // The newline and two spaces in front demand an entry of its own in the option list; being named
  // in the usage line, where the options stand in brackets, isn't enough.
  for (const char *option : {"--confirm", "--show-result=SECONDS", "--pointercal=FILE",
                             "--idle-timeout=SECONDS", "--help", "--version", "--dfb-help"})
    EXPECT_NE(help.find(std::string("\n  ") + option), std::string::npos) << option;
}

}  // namespace
