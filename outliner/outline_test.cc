/*
 * Checks the shades of elements and markers against their literal colour values.
 */
#include "outliner/outline.h"

#include <gtest/gtest.h>

namespace {

// Index 5 starts again at the first shade, and 13 % 5 = 3 gives the fourth.
TEST(Shades, RepeatEveryFifthIndex) {
  const struct {
    size_t index;
    guint32 element, marker;
  } cases[] = {
      {0, 0x00FF00FF, 0xFFFF00FF},  {1, 0x00EE00FF, 0xFFEE00FF}, {2, 0x00DD00FF, 0xFFDD00FF},
      {3, 0x00CC00FF, 0xFFCC00FF},  {4, 0x00BB00FF, 0xFFBB00FF}, {5, 0x00FF00FF, 0xFFFF00FF},
      {13, 0x00CC00FF, 0xFFCC00FF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(element_shade(c.index), c.element);
    EXPECT_EQ(marker_shade(c.index), c.marker);
  }
}

}  // namespace
