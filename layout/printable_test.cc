#include "layout/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableName, EscapesWhatWouldActOnATerminal) {
  const struct {
    const char *name;
    const char *shown;
    bool plain;
  } cases[] = {
      {"logo.png", "logo.png", true},
      {"Gr\xC3\xBCn", "Gr\xC3\xBCn", true},    // UTF-8 stays as written
      {"\xE3\x83\x9E", "\xE3\x83\x9E", true},  // マ
      {"back\\slash", "back\\slash", true},
      {"", "", true},
      {"Gr\xFCn", "Gr\\xfcn", false},  // Latin-1
      {"bell\x07", "bell\\x07", false},
      {"two\nlines", "two\\x0alines", false},
      {"tab\there", "tab\\x09here", false},
      {"\x1B"
       "c",
       "\\x1bc", false},  // ESC c resets a terminal
      {"del\x7F", "del\\x7f", false},
      {"csi\xC2\x9B", "csi\\xc2\\x9b", false},  // the C1 control CSI
      {"cut\xE3\x83", "cut\\xe3\\x83", false},  // a character cut short
      {"\xC0\xAF", "\\xc0\\xaf", false},        // an overlong '/'
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(printable_name(c.name), c.shown);
    EXPECT_EQ(name_is_plain_text(c.name), c.plain);
  }
}

}  // namespace
