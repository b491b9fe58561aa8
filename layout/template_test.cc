/*
 * Writes small key files, reads them through read_template and checks the records, the summary
 * text and the messages that come out. Tables of cases drive most tests, and kMain supplies a
 * valid size where the case is about something else. The fatal cases run twice: in a child process
 * that must exit with status 128, and under a handler that returns, where the result must be null.
 * That handler is state of the whole process, so the test that sets it puts the default back
 * before it ends.
 */
#include "layout/template.h"

#include "tests/support/glib_output.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// Both dimensions must be present and not zero, or read_template stops before it looks at the
// entries under test.
const char kMain[] = "[Main]\nTemplateWidth=800\nTemplateHeight=480\n";

// Reads a template from `text`; the caller frees it.
Template *read_text(const TempDir &dir, const std::string &text) {
  return read_template(dir.write("layout.ini", text).c_str());
}

// The text after "piece.png=" and the record it must give. The two flags are checked separately
// because a fifth word can leave both unset.
struct ElementCase {
  const char *value;
  gint32 x, y, width, height;
  bool alpha, noalpha;
};

// Element values are read leniently. Digits count up to the first other character, so "10px" gives
// 10, and an empty or wordless field gives 0. The fifth word must match exactly: " alpha", "alpha
// " and "ALPHA" set neither flag, and a sixth word is ignored. In "1\,5,2,3,4" the backslash keeps
// the first comma inside its word, so x is read from "1,5" as 1 and y is 2. Numbers beyond 32 bits
// clamp: 2147483648 becomes 2147483647.
TEST(ReadTemplate, ElementValues) {
  const ElementCase cases[] = {
      {"10,20,30,40", 10, 20, 30, 40, false, false},
      {"10,20,30,40,alpha", 10, 20, 30, 40, true, false},
      {"10,20,30,40,noalpha", 10, 20, 30, 40, false, true},
      {"10,20,30,40, alpha", 10, 20, 30, 40, false, false},
      {"10,20,30,40,alpha ", 10, 20, 30, 40, false, false},
      {"10,20,30,40,ALPHA", 10, 20, 30, 40, false, false},
      {"10,20,30,40,noalpha,alpha", 10, 20, 30, 40, false, true},
      {"10,20,30,40,alpha,", 10, 20, 30, 40, true, false},
      {"10px,20,30,40", 10, 20, 30, 40, false, false},
      {"0,,30,40", 0, 0, 30, 40, false, false},
      {"abc, -7,+8,\t9", 0, -7, 8, 9, false, false},
      {"1\\,5,2,3,4", 1, 2, 3, 4, false, false},
      {"99999999999,-99999999999,2147483648,-2147483649", G_MAXINT32, G_MININT32, G_MAXINT32,
       G_MININT32, false, false},
      {"-5,0,-1,0,other", -5, 0, -1, 0, false, false},
  };
  TempDir dir;
  for (const ElementCase &c : cases) {
    SCOPED_TRACE(c.value);
    Template *templ = nullptr;
    const GlibOutput output = glib_output_of([&] {
      templ = read_text(dir, std::string(kMain) + "[Elements]\npiece.png=" + c.value + "\n");
    });
    // Odd values that still give a record must pass without a warning or a GLib log message.
    EXPECT_EQ(output.errors, "");
    EXPECT_TRUE(output.logged.empty());
    ASSERT_NE(templ, nullptr);
    ASSERT_EQ(templ->elements.size(), 1u);
    const Element *e = templ->elements[0];
    EXPECT_EQ(e->name, "piece.png");
    EXPECT_EQ(e->x, c.x);
    EXPECT_EQ(e->y, c.y);
    EXPECT_EQ(e->width, c.width);
    EXPECT_EQ(e->height, c.height);
    EXPECT_EQ(e->alpha, c.alpha);
    EXPECT_EQ(e->noalpha, c.noalpha);
    free_template(templ);
  }
}

// When parses is false no record may appear, and x and y are not looked at.
struct ColorCase {
  const char *value;
  bool parses;
  gint32 x, y;
};

// The value is a rectangle, and the record keeps its centre: x plus half the width, with the half
// cut toward zero. So 10 + 5/2 gives 12, and 10 + -5/2 gives 8. A sum past the 32-bit range
// clamps: 2147483647 + 5 stays 2147483647. Unlike an element, a colour needs exactly four clean
// numbers, so "5x" and a fifth word are both refused.
TEST(ReadTemplate, ColourValues) {
  const ColorCase cases[] = {
      {"10,20,5,5", true, 12, 22},
      {"10,20,4,4", true, 12, 22},
      {"10,20,-5,-5", true, 8, 18},
      {"10, 20, 5, 5", true, 12, 22},
      {"2147483647,-2147483648,10,-10", true, G_MAXINT32, G_MININT32},
      {"10,20,5,5x", false, 0, 0},
      {"10,20,5,5,1", false, 0, 0},
      {"10,20,5", false, 0, 0},
      {"", false, 0, 0},
  };
  TempDir dir;
  for (const ColorCase &c : cases) {
    SCOPED_TRACE(c.value);
    Template *templ = nullptr;
    const std::string warnings =
        glib_output_of([&] {
          // The Elements group needs at least one key, or the file counts as faulty and the colour
          // is never reached.
          templ = read_text(
              dir, std::string(kMain) + "[Elements]\na=0,0,1,1\n[Colours]\nText=" + c.value + "\n");
        }).errors;
    ASSERT_NE(templ, nullptr);
    if (c.parses) {
      EXPECT_EQ(warnings, "");
      ASSERT_EQ(templ->colors.size(), 1u);
      EXPECT_EQ(templ->colors[0]->name, "Text");
      EXPECT_EQ(templ->colors[0]->x, c.x);
      EXPECT_EQ(templ->colors[0]->y, c.y);
    } else {
      // A colour that does not parse costs only itself: the template still comes back, with one
      // warning that names the key.
      EXPECT_EQ(warnings, "WARNING: Failed to parse 'Text'!\n");
      EXPECT_TRUE(templ->colors.empty());
    }
    free_template(templ);
  }
}

// A comma at the very end closes the third word and does not start an empty fourth, so "1,2,3,"
// has too few words and is dropped, while the entries after it are still read. The same key may
// stand in both groups, as a.jpg does, and an unknown group is ignored.
TEST(ReadTemplate, KeepsFileOrderAndSkipsBadEntries) {
  TempDir dir;
  Template *templ = nullptr;
  const GlibOutput output = glib_output_of([&] {
    templ = read_text(dir, std::string(kMain) +
                               "[Elements]\n"
                               "b.png=1,2,3,4\n"
                               "short.png=1,2,3,\n"
                               "a.jpg=5,6,7,8\n"
                               "b.png=9,9,9,9\n"
                               "[Colours]\n"
                               "Z=0,0,2,2\n"
                               "a.jpg=4,4,2,2\n"
                               "[Other]\nkey=value\n");
  });
  EXPECT_EQ(output.errors, "WARNING: Failed to parse 'short.png'!\n");
  ASSERT_NE(templ, nullptr);
  ASSERT_EQ(templ->elements.size(), 3u);
  EXPECT_EQ(templ->elements[0]->name, "b.png");
  EXPECT_EQ(templ->elements[1]->name, "a.jpg");
  EXPECT_EQ(templ->elements[1]->x, 5);
  // A repeated key is listed twice and reads the later value both times.
  EXPECT_EQ(templ->elements[2]->name, "b.png");
  EXPECT_EQ(templ->elements[0]->x, 9);
  EXPECT_EQ(templ->elements[2]->x, 9);
  ASSERT_EQ(templ->colors.size(), 2u);
  EXPECT_EQ(templ->colors[0]->name, "Z");
  EXPECT_EQ(templ->colors[1]->name, "a.jpg");
  // The centre of the rectangle 4,4,2,2: 4 + 2/2 = 5. The element of the same name also has x 5,
  // but from its own group.
  EXPECT_EQ(templ->colors[1]->x, 5);
  free_template(templ);
}

// The counts are of records, not of keys: "only=1,2,3" fails to parse, so the summary says 0
// elements, yet the file is accepted because the group has a key. A negative width passes, since
// just zero is refused. Blanks around a number, extra keys in [Main] and groups in another order
// do no harm.
TEST(ReadTemplate, SummaryCountsParsedRecords) {
  struct Case {
    const char *text;
    const char *summary;
  } cases[] = {
      {"[Main]\nTemplateWidth=-800\nTemplateHeight=480\n[Elements]\nonly=1,2,3\n",
       "Template width:     -800\nTemplate height:    480\n"
       "Number of elements: 0\nNumber of colours:  0\n\n"},
      {"[Main]\nTemplateWidth= 64 \nTemplateHeight=32\n[Elements]\na=1,2,3,4\nb=1,2,3,4\n"
       "[Colours]\n",
       "Template width:     64\nTemplate height:    32\n"
       "Number of elements: 2\nNumber of colours:  0\n\n"},
      {"# a theme\n[Colours]\nc=1,1,1,1\nd=1,1,1,1\nbad=1\n[Elements]\na=1,2,3,4\n"
       "[Main]\nTemplateHeight=1\nTemplateWidth=1\nExtra=x\n",
       "Template width:     1\nTemplate height:    1\n"
       "Number of elements: 1\nNumber of colours:  2\n\n"},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Template *templ = nullptr;
    // Warnings about the short entries are captured and dropped here, so the capture below holds
    // the summary alone.
    glib_output_of([&] { templ = read_text(dir, c.text); });
    ASSERT_NE(templ, nullptr);
    EXPECT_EQ(glib_output_of([&] { print_template_summary(templ); }).printed, c.summary);
    free_template(templ);
  }
}

struct FatalCase {
  const char *text;
  const char *message;  // a regular expression for the whole of standard error
};

// Used by both fault tests below. An empty file loads as a key file without groups, so it fails at
// [Main] and not at loading. Dimensions are stricter than coordinates: "8px" is refused here,
// while "10px" is a valid element x. The case without TemplateHeight also has an empty [Elements],
// which shows that the height is checked before the elements are counted.
const FatalCase kFatalCases[] = {
    {"this is not a key file\n", "^ERROR: Failed to load and parse template file!\n$"},
    {"", "^ERROR: \\[Main\\] group not present, invalid template file!\n$"},
    {"[Other]\n", "^ERROR: \\[Main\\] group not present, invalid template file!\n$"},
    {"[Main]\nTemplateWidth=8\nTemplateHeight=8\n",
     "^ERROR: \\[Elements\\] group not present, invalid template file!\n$"},
    {"[Main]\nTemplateHeight=8\n[Elements]\na=1,2,3,4\n", "^ERROR: No TemplateWidth specified!\n$"},
    {"[Main]\nTemplateWidth=8\n[Elements]\n", "^ERROR: No TemplateHeight specified!\n$"},
    {"[Main]\nTemplateWidth=0\nTemplateHeight=8\n[Elements]\na=1,2,3,4\n",
     "^ERROR: Bad template dimensions!\n$"},
    {"[Main]\nTemplateWidth=wide\nTemplateHeight=8\n[Elements]\na=1,2,3,4\n",
     "^ERROR: Bad template dimensions!\n$"},
    {"[Main]\nTemplateWidth=8\nTemplateHeight=8px\n[Elements]\na=1,2,3,4\n",
     "^ERROR: Bad template dimensions!\n$"},
    {"[Main]\nTemplateWidth=8\nTemplateHeight=8\n[Elements]\n[Colours]\nc=1,1,1,1\n",
     "^ERROR: No elements found!\n$"},
};

// EXPECT_EXIT runs each call in a child process, so the exit does not end the test program. The
// patterns are anchored at both ends, so further output after the error fails the case too.
TEST(ReadTemplateDeathTest, FaultsOfTheFrameEndTheProgram) {
  TempDir dir;
  for (const FatalCase &c : kFatalCases) {
    SCOPED_TRACE(c.text);
    std::string path = dir.write("layout.ini", c.text);
    EXPECT_EXIT(read_template(path.c_str()), testing::ExitedWithCode(128), c.message);
  }
  // A missing file and a directory in place of a file give the same error as text that is not a
  // key file.
  EXPECT_EXIT(read_template(dir.file("missing.ini").c_str()), testing::ExitedWithCode(128),
              "^ERROR: Failed to load and parse template file!\n$");
  EXPECT_EXIT(read_template(dir.path().c_str()), testing::ExitedWithCode(128),
              "^ERROR: Failed to load and parse template file!\n$");
}

// The handler takes no arguments, so the count has to live outside the test. It is set to 0 again
// for each case.
int faults_handled = 0;
void count_fault() { faults_handled++; }

TEST(ReadTemplate, AHandlerThatReturnsMakesFaultsGiveNull) {
  set_template_fault_handler(count_fault);
  TempDir dir;
  for (const FatalCase &c : kFatalCases) {
    SCOPED_TRACE(c.text);
    faults_handled = 0;
    const GlibOutput output = glib_output_of([&] { EXPECT_EQ(read_text(dir, c.text), nullptr); });
    EXPECT_TRUE(std::regex_match(output.errors, std::regex(c.message))) << output.errors;
    // Exactly one call shows that reading stops at the first fault and does not go on to report
    // others.
    EXPECT_EQ(faults_handled, 1);
  }
  // Without this, later tests in the same process would keep the counting handler. The exit check
  // that follows proves that the default is back.
  set_template_fault_handler(nullptr);
  EXPECT_EXIT(read_text(dir, ""), testing::ExitedWithCode(128), "group not present");
}

// Each message must start with the bare function name, without parameter types. The two functions
// that make records must also return null.
TEST(TemplateRecords, PreconditionsReportThePlainFunctionName) {
  const PreconditionCase cases[] = {
      {[] { EXPECT_EQ(new_element_from_key(nullptr, "a"), nullptr); },
       "new_element_from_key: assertion 'key_file != NULL' failed"},
      {[] { EXPECT_EQ(new_color_from_key(nullptr, "a"), nullptr); },
       "new_color_from_key: assertion 'key_file != NULL' failed"},
      {[] { free_template(nullptr); }, "free_template: assertion 'templ != NULL' failed"},
      {[] { free_element(nullptr); }, "free_element: assertion 'element != NULL' failed"},
      {[] { free_color(nullptr); }, "free_color: assertion 'color != NULL' failed"},
  };
  for (const PreconditionCase &c : cases) EXPECT_TRUE(reports_precondition(c));
}

// Each key that is looked up exists only in the other group, so a lookup that searched the whole
// file would wrongly find it. A null key counts as absent and not as a broken precondition, hence
// no log message.
TEST(TemplateRecords, AbsentKeysGiveNoRecordAndNoReport) {
  g_autoptr(GKeyFile) key_file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_data(key_file, "[Elements]\na=1,2,3,4\n[Colours]\nc=1,2,3,4\n",
                                        -1, G_KEY_FILE_NONE, nullptr));
  // GLib splits lists at semicolons unless told otherwise, and the values here use commas.
  g_key_file_set_list_separator(key_file, ',');
  const GlibOutput output = glib_output_of([&] {
    EXPECT_EQ(new_element_from_key(key_file, nullptr), nullptr);
    EXPECT_EQ(new_element_from_key(key_file, "c"), nullptr);
    EXPECT_EQ(new_color_from_key(key_file, nullptr), nullptr);
    EXPECT_EQ(new_color_from_key(key_file, "a"), nullptr);
  });
  EXPECT_EQ(output.errors, "");
  EXPECT_TRUE(output.logged.empty());
}

}  // namespace
