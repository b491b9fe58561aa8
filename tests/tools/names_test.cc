// Names are the template's bytes: the colour table that Perl reads holds
// exactly the names as written, whatever the locale or CHARSET says, and
// messages show names without letting control characters through.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Names that reach Perl's code when a double-byte character set turns their
// last character into a byte and a '}' (or '{' or '\'): with the old output,
// `do "colours.pl"` ran system(...) from the template.
std::string escaping_name(const std::string &character) {
  return character + ".system(q(touch),q(pwned)).q" + character + character + ";#";
}

const std::vector<std::string> kPrintedNames = {
    "DefaultText",
    "Gr\xC3\xBCn",                   // Grün
    std::string("A\xC2\xA0") + "B",  // a no-break space, not one of Perl's blanks
    "\xE3\x82\xBD\xE3\x83\x9C",      // ソボ: '\' and '{' as their Shift_JIS second bytes
    escaping_name("\xE3\x83\x9E"),   // マ: '}' in Shift_JIS
    escaping_name("\xE3\x83\xA5"),   // ュ: '}' in Big5
    escaping_name("\xE4\xBA\x87"),   // 亇: '}' in GBK
};

const char *const kEnvironments[][2] = {
    {"LC_ALL", "C"},     {"LC_ALL", "C.UTF-8"}, {"CHARSET", "SHIFT_JIS"},
    {"CHARSET", "BIG5"}, {"CHARSET", "GBK"},    {"CHARSET", "ISO-8859-1"},
};

std::string hex_of(const std::string &bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

TEST(Names, ThePerlTableHoldsTheNamesAsWrittenInEveryCharacterSet) {
  TempDir dir;
  std::string colours = "[Colours]\n";
  for (const std::string &name : kPrintedNames) colours += name + "=1,1,2,2\n";
  colours += "Gr\xFCn=1,1,2,2\n";  // Latin-1: not UTF-8
  colours += "Bell\x07=1,1,2,2\n";
  dir.write("layout.ini",
            "[Main]\nTemplateWidth=10\nTemplateHeight=10\n[Elements]\na=0,0,1,1\n" + colours);
  save_png(make_image(10, 10, false, [](int, int) { return Rgba{18, 171, 0, 255}; }).get(),
           dir.file("layout.png"));
  const std::string perl = "/usr/bin/perl";  // Debian's perl-base is essential

  std::string expected_keys;
  std::vector<std::string> sorted(kPrintedNames);
  for (std::string &name : sorted) name = hex_of("@" + name + "@");
  std::sort(sorted.begin(), sorted.end());
  for (const std::string &key : sorted) expected_keys += key + "\n";

  for (const auto &setting : kEnvironments) {
    const std::string environment = std::string(setting[0]) + "=" + setting[1];
    SCOPED_TRACE(environment);
    ProgramResult run =
        run_program(COLOURIZER_PATH, {"layout.ini", "layout.png"}, dir.path(), "", {environment});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "WARNING: Color name 'Gr\\xfcn' is not safe in the substitution table, skipping!\n"
              "WARNING: Color name 'Bell\\x07' is not safe in the substitution table, skipping!\n");
    std::string table;
    for (const std::string &name : kPrintedNames)
      table += "$substitutions{qw{@" + name + "@}} = \"#12ab00\";\n";
    EXPECT_EQ(run.out, table + "\n");

    dir.write("colours.pl", run.out);
    ProgramResult read = run_program(
        perl,
        {"-e",
         "do './colours.pl'; die $@ if $@; print unpack('H*', $_), qq(\\n) for sort keys "
         "%substitutions"},
        dir.path());
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, expected_keys);
    EXPECT_FALSE(fs::exists(dir.file("pwned")));
  }
}

TEST(Names, MessagesShowControlCharactersEscapedAndFilesKeepTheRealName) {
  TempDir dir;
  const std::string bell = "bell\x07.png", latin = "gr\xFCn.png", utf8 = "gr\xC3\xBCn.png";
  const std::string escape =
      "reset\x1B"
      "c.png";  // ESC c resets a terminal
  dir.write("layout.ini", "[Main]\nTemplateWidth=10\nTemplateHeight=10\n[Elements]\n" + bell +
                              "=0,0,2,2\n" + latin + "=0,0,2,2\n" + utf8 + "=0,0,2,2\n" + escape +
                              "=0,0,2,2\n" + "out\x7F.png=9,9,2,2\n" + "short\x01=1,2\n");
  save_png(make_image(10, 10, false, [](int, int) { return Rgba{1, 2, 3, 255}; }).get(),
           dir.file("layout.png"));
  for (const char *charset : {"UTF-8", "SHIFT_JIS"}) {
    SCOPED_TRACE(charset);
    ProgramResult run = run_program(SLICER_PATH, {"layout.ini", "layout.png", "out"}, dir.path(),
                                    "", {std::string("CHARSET=") + charset});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Processed bell\\x07.png\nProcessed gr\\xfcn.png\nProcessed " + utf8 +
                           "\nProcessed reset\\x1bc.png\nDone!\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err,
              "WARNING: Failed to parse 'short\\x01'!\n"
              "WARNING: Element 'out\\x7f.png' is out of bounds (9 9 2 2)!\n");
    for (const std::string &name : {bell, latin, utf8, escape})
      EXPECT_EQ(file_format(dir.file("out/" + name)), "png") << name;
  }
  ProgramResult run = run_program(OUTLINER_PATH, {"layout.ini", "guide.png"}, dir.path());
  EXPECT_NE(run.out.find("Outlined bell\\x07.png\n"), std::string::npos) << run.out;
  run = run_program(REGENERATOR_PATH, {"layout.ini", "whole.png", "out"}, dir.path());
  EXPECT_NE(run.out.find("Processed reset\\x1bc.png\n"), std::string::npos) << run.out;
}

}  // namespace
