// A chosen button's action: the wait screen, its command through the shell
// (run_command.h), and with --show-result what became of it
// (action_result.h) on the screen and in the menu's exit status.
#pragma once

#include <string>

// Shows the wait screen and runs the command through the shell. Then, with
// --show-result, shows what became of it for that long and ends the process
// with the command's status; without, ends it with status 0.
[[noreturn]] void run_action(const std::string &command);
