/*
 * Tables of names and directories pin down which names are refused and the exact path that an
 * accepted one gives. Standard error is captured around the calls, because building a path must
 * stay silent while the separate warning function prints one fixed line.
 */
#include "element_path.h"

#include <gtest/gtest.h>

namespace {

// Two dots count just as a whole component, so "a/..b/c" passes. "icons/.." is refused although it
// resolves to the directory itself, since the check doesn't resolve components.
TEST(ElementNameLeavesDirectory, OnlyADotDotComponentLeaves) {
  const struct {
    const char *name;
    bool leaves;
  } cases[] = {
      {"logo.png", false},   {"icons/logo.png", false}, {"/etc/passwd", false},
      {"./logo.png", false}, {"..logo.png", false},     {"logo..png", false},
      {"a/..b/c", false},    {"", false},               {"...", false},
      {"..", true},          {"../logo.png", true},     {"icons/../../logo.png", true},
      {"icons/..", true},    {"a//../b", true},         {"/../etc/passwd", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(element_name_leaves_directory(c.name), c.leaves);
  }
}

// An absolute name lands below the directory, since the join collapses the slashes where the two
// meet: "out" and "/etc/passwd" give "out/etc/passwd".
TEST(BuildElementPath, JoinsWithOneSeparator) {
  const struct {
    const char *directory;
    const char *name;
    const char *path;
  } cases[] = {
      {nullptr, "logo.png", "./logo.png"},
      {"./", "logo.png", "./logo.png"},
      {"out", "logo.png", "out/logo.png"},
      {"out/", "logo.png", "out/logo.png"},
      {"out//", "icons/logo.png", "out/icons/logo.png"},
      {"out", "/etc/passwd", "out/etc/passwd"},
      {"", "logo.png", "logo.png"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Element element;
    element.name = c.name;
    testing::internal::CaptureStderr();
    GCharPtr path = build_element_path(c.directory, &element);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(path);
    EXPECT_STREQ(path.get(), c.path);
  }
}

TEST(BuildElementPath, RefusesANameThatLeavesWithoutAWord) {
  Element element;
  element.name = "../escape.png";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(build_element_path("out", &element));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (const char *role : {"output", "input"}) {
    testing::internal::CaptureStderr();
    warn_element_leaves_directory(&element, role);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("WARNING: Element '../escape.png' leaves the ") + role +
                  " directory, skipping!\n");
  }
}

}  // namespace
