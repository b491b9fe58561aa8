// --show-result: what became of a button's command, as the screen says it and
// as the menu's exit status passes it on.
#pragma once

#include <string>

struct ActionResult {
  std::string text;  // "Done.", "Failed (status N)." or "Failed (signal N)."
  int status;        // the command's exit status, 128 + N for signal N
};

// From the value that system() returned for the command. A shell that could
// not be started counts as status 127, as a shell reports a command it could
// not run.
ActionResult action_result(int system_status);
