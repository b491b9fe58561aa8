/*
 * Checks the colourizer's parts on their own: the text made from a pixel, the names accepted for
 * the Perl table, and the report given for a null argument. Small images built in memory stand in
 * for layouts, and the tables of cases carry a trace so that a failure names its row.
 */
#include "colourizer/colourize.h"

#include "tests/support/glib_output.h"
#include "tests/support/images.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GetColor, FormatsTheStoredSamples) {
  // The third case has alpha 0 and the last alpha 9, yet the expected texts hold just the colour.
  // The last also needs its leading zeros, 1 becoming "01".
  const Rgba cases[] = {{18, 171, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}, {1, 2, 254, 9}};
  const char *expected[] = {"#12ab00", "#ffffff", "#000000", "#0102fe"};
  for (bool alpha : {false, true}) {
    for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
      SCOPED_TRACE(expected[i]);
      // The sample sits at (2, 1) of a 3 × 2 image, the last pixel of the last row.
      PixbufPtr image = make_image(3, 2, alpha, [&](int x, int y) {
        // The other pixels are 77, so a wrong offset would show as "#4d4d4d".
        return x == 2 && y == 1 ? cases[i] : Rgba{77, 77, 77, 255};
      });
      Color color;
      color.x = 2;
      color.y = 1;
      g_autofree gchar *value = get_color(&color, image.get());
      EXPECT_STREQ(value, expected[i]);
    }
  }
}

TEST(ColourNameIsSafe, RefusesWhatCouldEndTheQuotedWord) {
  // Quotes, semicolons and "$" pass because they are plain characters inside qw{}.
  const struct {
    const char *name;
    bool safe;
  } cases[] = {
      {"DefaultText", true}, {"fg-color_2", true},   {"@odd@", true},
      {"a\"b;", true},       {"$x", true},           {"with space", false},
      {"tab\there", false},  {"cr\r", false},        {"vt\vhere", false},
      {"ff\fhere", false},   {"nl\n", false},        {"end}", false},
      {"open{", false},      {"back\\slash", false}, {"a}} = 1; system('rm -rf ~'); #", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(colour_name_is_safe(c.name), c.safe);
  }
}

TEST(ColourizerFunctions, PreconditionsReportThePlainFunctionName) {
  PixbufPtr image = make_image(1, 1, false, [](int, int) { return Rgba{0, 0, 0, 255}; });
  Color color;
  Template templ;
  const PreconditionCase cases[] = {
      {[&] { EXPECT_EQ(get_color(nullptr, image.get()), nullptr); },
       "get_color: assertion 'color != NULL' failed"},
      {[&] { EXPECT_EQ(get_color(&color, nullptr), nullptr); },
       "get_color: assertion 'pixbuf != NULL' failed"},
      {[&] { process(nullptr, image.get()); }, "process: assertion 'templ != NULL' failed"},
      {[&] { process(&templ, nullptr); }, "process: assertion 'pixbuf != NULL' failed"},
  };
  for (const PreconditionCase &c : cases) EXPECT_TRUE(reports_precondition(c));
}

}  // namespace
