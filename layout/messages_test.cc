#include "layout/messages.h"

#include "tests/support/glib_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WarnElementLeavesDirectory, NamesTheElementAndItsRole) {
  Element element;
  element.name = "../escape.png";
  for (const char *role : {"output", "input"}) {
    EXPECT_EQ(glib_output_of([&] { warn_element_leaves_directory(&element, role); }).errors,
              std::string("WARNING: Element '../escape.png' leaves the ") + role +
                  " directory, skipping!\n");
  }
}

}  // namespace
