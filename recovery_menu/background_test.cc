#include "recovery_menu/background.h"

#include <gtest/gtest.h>

namespace {

TEST(BackgroundSize, PicturesUpToTheImageBoundAreDecodedLargerOnesAreNot) {
  const struct {
    int width, height;
    bool acceptable;
  } cases[] = {
      {700, 60, true},        // a strip narrower than the screen
      {800, 600, true},       // the screen's own size
      {1920, 1080, true},     // one full-HD header for every screen: cut at the edges
      {16384, 16384, true},   // the bound itself
      {16385, 16384, false},  // just beyond
      {268435456, 1, true},   // long and thin, at the bound
      {268435457, 1, false},  // one pixel beyond
      {20000, 20000, false},  // a header that claims far too much
      {65535, 65535, false},  // products beyond 32 bits don't wrap
      {2147483647, 2147483647, false},
      {0, 600, false},
      {800, -1, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(background_size_acceptable(c.width, c.height), c.acceptable)
        << c.width << " x " << c.height;
}

}  // namespace
