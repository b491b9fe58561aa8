/*
 * Captures what GLib prints while messages are issued and compares whole strings, so prefix,
 * escaping and newline are checked together. The first test drives the message templates directly,
 * the others go through the element warnings.
 */
#include "layout/messages.h"

#include "tests/support/glib_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Messages, PrefixesByKindAndNamesShownAsPrintable) {
  const std::string name = "a\x1b[2Jb\xff.png";  // a terminal's escape, a byte that is not UTF-8
  // A C string takes the other overload of shown, so its escape byte must come out raw, while the
  // same byte in name becomes four characters.
  const char *path = "dir/\x1b.png";             // a path, printed as it was typed
  const GlibOutput output = glib_output_of([&] {
    progress("Processed %s\n", name);
    error("%s not found!\n", path);
    warning("Element '%s' at %d, %u\n", name, -3, 7u);
    progress("Done!\n");
  });
  EXPECT_EQ(output.printed, "Processed a\\x1b[2Jb\\xff.png\nDone!\n");
  EXPECT_EQ(output.errors,
            "ERROR: dir/\x1b.png not found!\n"
            "WARNING: Element 'a\\x1b[2Jb\\xff.png' at -3, 7\n");
}

TEST(WarnElementLeavesDirectory, NamesTheElementAndItsRole) {
  Element element;
  element.name = "../escape.png";
  for (const char *role : {"output", "input"}) {
    EXPECT_EQ(glib_output_of([&] { warn_element_leaves_directory(&element, role); }).errors,
              std::string("WARNING: Element '../escape.png' leaves the ") + role +
                  " directory, skipping!\n");
  }
}

TEST(WarnElementOutOfBounds, NamesTheElementAndItsRectangle) {
  Element element;
  // The hex escape ends at the dot, which is no hex digit; the one bell byte is expected back as
  // four characters.
  element.name = "bell\x07.png";
  element.x = -1;
  element.y = 2;
  element.width = 30;
  element.height = 40;
  EXPECT_EQ(glib_output_of([&] { warn_element_out_of_bounds(&element); }).errors,
            "WARNING: Element 'bell\\x07.png' is out of bounds (-1 2 30 40)!\n");
}

}  // namespace
