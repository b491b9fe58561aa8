/*
 * Turns the result of system() into a line of text and an exit status.
 */
#include "recovery_menu/action_result.h"

#include <sys/wait.h>

namespace {

constexpr int kShellNotRun = 127;

}  // namespace

ActionResult action_result(int system_status) {
  // -1 is no wait status, so it is ruled out before the macros look at it.
  if (system_status != -1 && WIFSIGNALED(system_status)) {
    const int signal = WTERMSIG(system_status);
    return {"Failed (signal " + std::to_string(signal) + ").", 128 + signal};
  }
  const int status =
      system_status != -1 && WIFEXITED(system_status) ? WEXITSTATUS(system_status) : kShellNotRun;
  if (status == 0) return {"Done.", 0};
  return {"Failed (status " + std::to_string(status) + ").", status};
}
