#include "slicer/slice.h"

#include "layout/pixbuf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Process, PreconditionsReportThePlainFunctionName) {
  Template templ;
  PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2));
  const struct {
    const Template *templ;
    GdkPixbuf *pixbuf;
    const char *report;
  } cases[] = {
      {nullptr, image.get(), "process: assertion 'templ != NULL' failed"},
      {&templ, nullptr, "process: assertion 'pixbuf != NULL' failed"},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(process(c.templ, c.pixbuf, nullptr));
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(c.report), std::string::npos) << report;
  }
}

TEST(PiecePathIsJpeg, ExactLowerCaseEndingsOnly) {
  const struct {
    const char *path;
    bool jpeg;
  } cases[] = {
      {"out/a.jpg", true},      {"out/a.jpeg", true},  {"a.png.jpg", true}, {"a.JPG", false},
      {"a.Jpeg", false},        {"ajpg", false},       {"a.jpg.png", false}, {"a.jpe", false},
      {"dir.jpg/a.png", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(piece_path_is_jpeg(c.path), c.jpeg);
  }
}

}  // namespace
