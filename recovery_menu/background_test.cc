#include "recovery_menu/background.h"

#include <gtest/gtest.h>

namespace {

TEST(BackgroundSize, PicturesUpToFourScreensAreDecodedLargerOnesAreNot) {
  const struct {
    int width, height;
    bool acceptable;
  } cases[] = {
      {700, 60, true},        // a strip narrower than the screen
      {800, 600, true},       // the screen's own size
      {1024, 768, true},      // larger: cut at the screen's edges
      {1600, 1200, true},     // four screens
      {1601, 1200, false},    // just beyond
      {100000, 1, true},      // long and thin, few pixels
      {20000, 20000, false},  // a header that claims far too much
      {65535, 65535, false},  // products beyond 32 bits don't wrap
      {0, 600, false},       {800, -1, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(background_size_acceptable(c.width, c.height, 800, 600), c.acceptable)
        << c.width << " x " << c.height;
}

}  // namespace
