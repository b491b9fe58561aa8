/*
 * Feeds tables of rectangles and points to the bounds functions, with rows on the edge, one past
 * it and at the ends of the 32-bit range, then checks the warning printed for an element. The
 * table loops trace their row, so a failure names its numbers.
 */
#include "layout/rect.h"

#include "tests/support/glib_output.h"

#include <gtest/gtest.h>

namespace {

// A row shared by two tests that read expected in opposite senses: true means rejected in
// RectOutOfBounds and accepted in RectInsideImage.
struct Case {
  gint32 x, y, width, height;
  bool expected;
};

TEST(RectOutOfBounds, EdgesAndExtremeSums) {
  const Case cases[] = {
      {700, 400, 100, 80, false},  // ends exactly on the right and bottom edges
      {700, 400, 101, 80, true},
      {700, 400, 100, 81, true},
      {800, 480, 0, 0, false},  // starts on the edge, empty
      {801, 0, 0, 0, true},
      {0, 481, 0, 0, true},
      {-5, -5, 10, 10, false},      // the left and top edges are not tested
      {1, 0, G_MAXINT32, 1, true},  // the sum leaves the 32-bit range
      {0, 1, 1, G_MAXINT32, true},
      {G_MAXINT32, 0, 1, 1, true},
      {0, 0, G_MININT32, G_MININT32, false},
      {G_MININT32, G_MININT32, G_MAXINT32, G_MAXINT32, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.width << " " << c.height);
    EXPECT_EQ(rect_out_of_bounds(c.x, c.y, c.width, c.height, 800, 480), c.expected);
  }
  // With the bound at the 32-bit maximum, 2147483646 + 1 equals it and is inside. In the next
  // check x is not beyond the bound, so only the exact sum 2147483648 rejects it.
  EXPECT_FALSE(rect_out_of_bounds(G_MAXINT32 - 1, 0, 1, 1, G_MAXINT32, 1));
  EXPECT_TRUE(rect_out_of_bounds(G_MAXINT32, 0, 1, 1, G_MAXINT32, 1));
}

TEST(RectInsideImage, NeedsAWholeNonEmptyRectangle) {
  const Case cases[] = {
      {0, 0, 100, 50, true},          {99, 49, 1, 1, true},
      {0, 0, 101, 50, false},         {0, 0, 100, 51, false},
      {-1, 0, 10, 10, false},         {0, -1, 10, 10, false},
      {0, 0, 0, 10, false},           {0, 0, 10, -1, false},
      {10, 10, G_MAXINT32, 1, false}, {G_MAXINT32, G_MAXINT32, 1, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.width << " " << c.height);
    // In a 100 × 50 image the last pixel is (99, 49), which a 1 × 1 rectangle may still take.
    EXPECT_EQ(rect_inside_image(c.x, c.y, c.width, c.height, 100, 50), c.expected);
  }
}

TEST(MarkerOutOfBounds, TheSquareMustEndInsideNoLowerLimit) {
  // At 96 the marker covers 92 to 99, the last column of 100; at 97 it would reach 100. At 2 it
  // starts at -2 and still passes.
  const struct {
    gint32 x, y;
    bool expected;
  } cases[] = {
      {96, 96, false},       {97, 50, true},
      {50, 97, true},        {2, 50, false},
      {-100, -100, false},   {G_MAXINT32, 0, true},
      {0, G_MAXINT32, true}, {G_MININT32, G_MININT32, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(marker_out_of_bounds(c.x, c.y, 100, 100), c.expected);
  }
}

TEST(PointInBounds, HalfOpenOnBothAxes) {
  const struct {
    gint32 x, y;
    bool expected;
  } cases[] = {
      {0, 0, true},    {99, 49, true},  {100, 10, false},       {10, 50, false},
      {-1, 10, false}, {10, -1, false}, {G_MININT32, 0, false}, {G_MAXINT32, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(point_in_bounds(c.x, c.y, 100, 50), c.expected);
  }
}

TEST(CheckElementBounds, WarnsWithTheElementsNumbers) {
  Template templ;
  templ.width = 800;
  templ.height = 480;
  Element inside;
  inside.name = "in.png";
  inside.x = 700;
  inside.y = 400;
  inside.width = 100;
  inside.height = 80;
  Element outside = inside;
  outside.name = "out.png";
  // One column too many: 700 + 101 is 801, past 800, while the height still ends on the edge.
  outside.width = 101;

  // Both calls share one capture, so the single expected line also shows that the inside element
  // prints nothing.
  const GlibOutput output = glib_output_of([&] {
    EXPECT_TRUE(check_element_bounds(&templ, &inside));
    EXPECT_FALSE(check_element_bounds(&templ, &outside));
  });
  EXPECT_EQ(output.errors, "WARNING: Element 'out.png' is out of bounds (700 400 101 80)!\n");
}

}  // namespace
