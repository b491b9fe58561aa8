/*
 * Checks the slicer's interface at its edges, table by table: what process reports for null
 * arguments, and which path endings count as JPEG.
 */
#include "slicer/slice.h"

#include "imageio/glib_ptr.h"
#include "tests/support/glib_output.h"
#include "tests/support/images.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Process, PreconditionsReportThePlainFunctionName) {
  Template templ;
  PixbufPtr image = filled_image(2, 2, true, 0);
  // Each case passes one null beside a valid argument, so the report can only concern the argument
  // it names.
  const PreconditionCase cases[] = {
      {[&] { EXPECT_FALSE(process(nullptr, image.get(), nullptr)); },
       "process: assertion 'templ != NULL' failed"},
      {[&] { EXPECT_FALSE(process(&templ, nullptr, nullptr)); },
       "process: assertion 'pixbuf != NULL' failed"},
  };
  for (const PreconditionCase &c : cases) EXPECT_TRUE(reports_precondition(c));
}

TEST(PiecePathIsJpeg, ExactLowerCaseEndingsOnly) {
  // Only the end of the whole path decides, dot included: "a.jpg.png" and "dir.jpg/a.png" are not
  // JPEG, nor is "ajpg".
  const struct {
    const char *path;
    bool jpeg;
  } cases[] = {
      {"out/a.jpg", true},  {"out/a.jpeg", true}, {"a.png.jpg", true},
      {"a.JPG", false},     {"a.Jpeg", false},    {"ajpg", false},
      {"a.jpg.png", false}, {"a.jpe", false},     {"dir.jpg/a.png", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(piece_path_is_jpeg(c.path), c.jpeg);
  }
}

}  // namespace
