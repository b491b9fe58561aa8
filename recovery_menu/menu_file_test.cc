/*
 * Checks the two halves of reading a menu file: parse_menu_line, which turns one line into a
 * button's fields, and read_menu_lines, which cuts a stream into lines under its limits. A table
 * of cases drives each half; the reading cases go through lines_of, which opens a byte string as a
 * stream and collects what is handed over. Separate tests build the labels and commands that are
 * too long for a table.
 */
#include "recovery_menu/menu_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct LineCase {
  const char *name;
  std::string line;
  // When false, the fields below are not compared.
  bool makes_button;
  int x;
  int y;
  std::string label;
  std::string command;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class MenuLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(MenuLineTest, Parses) {
  const LineCase &c = GetParam();
  const std::optional<MenuLine> entry = parse_menu_line(c.line);
  ASSERT_EQ(entry.has_value(), c.makes_button);
  if (!entry) return;
  EXPECT_EQ(entry->x, c.x);
  EXPECT_EQ(entry->y, c.y);
  EXPECT_EQ(entry->label, c.label);
  EXPECT_EQ(entry->command, c.command);
}

// Where no number stands, the position stays and only the separator skip moves it: "ab,cd,L|x"
// loses a and b, which leaves the label ",cd,L". In "12345" the text ends after x, so the skips
// stay put and the rest is 0 or empty. HugeCoordinatesHeld spells out kButtonWidth as 300, so a
// new button width must be carried over to it.
const LineCase kLineCases[] = {
    {"Decimal", "10,20,Reboot|reboot\n", true, 10, 20, "Reboot", "reboot\n"},
    {"HexUpperAndLowerPrefix", "0x20,0X10,L|c\n", true, 32, 16, "L", "c\n"},
    {"Octal", "010,010,L|c\n", true, 8, 8, "L", "c\n"},
    {"Negative", "-5,-5,L|c\n", true, -5, -5, "L", "c\n"},
    {"SpacesBeforeNumbers", " 7, 8,L|c\n", true, 7, 8, "L", "c\n"},
    {"AnySeparatorCharacter", "1x2;L|c\n", true, 1, 2, "L", "c\n"},
    {"LastLineWithoutNewline", "1,2,L|c", true, 1, 2, "L", "c"},
    {"LabelSpacesKept", "1,2,  Two  words |c\n", true, 1, 2, "  Two  words ", "c\n"},
    {"LaterBarsBelongToCommand", "1,2,L|a | b|c\n", true, 1, 2, "L", "a | b|c\n"},
    {"NoBarGivesEmptyCommand", "10,20,Just a label\n", true, 10, 20, "Just a label", ""},
    {"EmptyLabel", "1,2,|c\n", true, 1, 2, "", "c\n"},
    {"CarriageReturnEndsCommand", "1,2,L|cmd\r\n", true, 1, 2, "L", "cmd\r\n"},
    {"CarriageReturnEndsLabelWithoutBar", "1,2,Label\r\n", true, 1, 2, "Label\r", ""},
    {"NoNumbersSkipByPosition", "ab,cd,L|x\n", true, 0, 0, ",cd,L", "x\n"},
    {"SixSpaces", "      \n", true, 0, 0, "    ", ""},
    {"FourCharactersSkipped", "1,2\n", false, 0, 0, "", ""},
    {"FiveCharactersEmptyFields", "1,2,\n", true, 1, 2, "", ""},
    {"EndsAfterX", "123,\n", true, 123, 0, "", ""},
    {"EndsInsideX", "12345", true, 12345, 0, "", ""},
    {"EmptyLine", "\n", false, 0, 0, "", ""},
    {"HugeCoordinatesHeld", "99999999999999999999,-99999999999999999999,L|c\n", true, INT_MAX - 300,
     INT_MIN, "L", "c\n"},
};

INSTANTIATE_TEST_SUITE_P(Lines, MenuLineTest, testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase> &info) {
                           return info.param.name;
                         });

// The command runs from the bar to the end of the line, with no length limit of its own in the
// parser.
TEST(MenuLine, KeepsACommandOfAnyLength) {
  const std::string command = "echo " + std::string(1000, 'x') + " > /tmp/out\n";
  const std::optional<MenuLine> entry = parse_menu_line("1,2,Long|" + command);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->command, command);
}

// Every line that read_menu_lines hands over, read from the given bytes.
std::vector<std::string> lines_of(const std::string &bytes, const MenuFileLimits &limits) {
  // The stream reads the string's own bytes, so it must be closed before they go; mode "r" means
  // that nothing is written through the const_cast.
  std::FILE *file = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "r");
  EXPECT_NE(file, nullptr);
  std::vector<std::string> lines;
  // Each line is copied, as the reader clears and refills one string for all of them.
  read_menu_lines(file, limits, [&lines](const std::string &line) { lines.push_back(line); });
  std::fclose(file);
  return lines;
}

using Lines = std::vector<std::string>;

struct ReadCase {
  const char *name;
  std::string bytes;
  std::size_t line_bytes;
  std::size_t file_bytes;
  Lines lines;
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class MenuReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(MenuReadTest, HandsOverLines) {
  const ReadCase &c = GetParam();
  EXPECT_EQ(lines_of(c.bytes, MenuFileLimits{c.line_bytes, c.file_bytes}), c.lines);
}

// The newline counts towards line_bytes: under a limit of 6, "12345\n" fits, while "123456\n" has
// 7 bytes and is dropped whole. With file_bytes at 5, "ab\ncd" ends just there and "cd" is handed
// over; in "ab\ncdef\n" another byte follows, so the open line "cd" is dropped.
const ReadCase kReadCases[] = {
    {"LinesWithTheirNewlines", "a\nbb\n\nccc", 100, 100, {"a\n", "bb\n", "\n", "ccc"}},
    {"EmptyFile", "", 100, 100, {}},
    {"CarriageReturnIsOrdinary", "a\r\nb\r", 100, 100, {"a\r\n", "b\r"}},
    {"NulBytesKept", std::string("a\0b\n", 4), 100, 100, {std::string("a\0b\n", 4)}},
    {"LineAtTheLimitKept", "12345\nx\n", 6, 100, {"12345\n", "x\n"}},
    {"LongerLineSkippedWhole", "123456\nx\n", 6, 100, {"x\n"}},
    {"LongLastLineSkipped", "x\n1234567", 6, 100, {"x\n"}},
    {"FileEndingAtTheLimitIsWhole", "ab\ncd", 100, 5, {"ab\n", "cd"}},
    {"LineCutByTheFileLimitDropped", "ab\ncdef\n", 100, 5, {"ab\n"}},
    {"NothingPastTheFileLimit", "ab\ncd\nef\n", 100, 6, {"ab\n", "cd\n"}},
};

INSTANTIATE_TEST_SUITE_P(Files, MenuReadTest, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase> &info) {
                           return info.param.name;
                         });

// Lines far longer than the read buffer, on both sides of the limit.
TEST(MenuRead, LongLinesAcrossReadChunks) {
  // The limit is this line's own size, 4 + 200000 + 3 = 200007 bytes, so it just fits. It spans
  // several 64 KiB reads, so its length has to add up across them.
  const std::string kept = "1,2," + std::string(200000, 'L') + "|c\n";
  // At 300002 bytes this passes the limit midway, and the skipping must last through later reads
  // up to its newline, or "x\n" would be lost or joined to a remnant.
  const std::string skipped = std::string(300001, 'S') + "\n";
  EXPECT_EQ(lines_of(kept + skipped + "x\n", MenuFileLimits{kept.size(), 1 << 20}),
            (Lines{kept, "x\n"}));
}

// The line has 6 + 3000000 + 6 = 3000012 bytes, under the default line limit of 4 MiB (4194304).
TEST(MenuRead, DefaultLimitsKeepAThreeMillionCharacterLabel) {
  const std::string line = "10,10," + std::string(3000000, 'L') + "|true\n";
  EXPECT_EQ(lines_of(line, MenuFileLimits{}), Lines{line});
}

}  // namespace
