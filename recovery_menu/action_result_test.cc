/*
 * Runs real shell commands through system() and checks the text and status made from each result.
 */
#include "recovery_menu/action_result.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The statuses as system() gives them, from real shells.
TEST(ActionResult, SaysWhatBecameOfTheCommand) {
  const struct {
    const char *command;
    const char *text;
    int status;
  } cases[] = {
      {"true", "Done.", 0},
      {"exit 3", "Failed (status 3).", 3},
      {"exit 255", "Failed (status 255).", 255},
      {"kill -TERM $$", "Failed (signal 15).", 143},
      {"kill -KILL $$", "Failed (signal 9).", 137},
      {"exec /nonexistent/command 2> /dev/null", "Failed (status 127).", 127},
  };
  // The kill commands signal the shell itself, so system() reports a signal and not an exit: 128 +
  // 15 gives 143.
  for (const auto &c : cases) {
    const ActionResult result = action_result(std::system(c.command));
    EXPECT_EQ(result.text, c.text) << c.command;
    EXPECT_EQ(result.status, c.status) << c.command;
  }
}

// The value -1 is passed in directly, as no command can make system() fail to start its shell.
TEST(ActionResult, AShellThatCouldNotStartCountsAsACommandNotRun) {
  const ActionResult result = action_result(-1);
  EXPECT_EQ(result.text, "Failed (status 127).");
  EXPECT_EQ(result.status, 127);
}

}  // namespace
