// Runs a button's command through the shell, as system() does, but in a
// process of its own making: the command starts with no signal blocked and
// every signal at its default disposition, whatever the menu's graphics
// library set up for its own threads (DirectFB blocks the usual ending
// signals in the thread that calls it, and system() would hand that mask on:
// a command that execs, as the shell does with the last command of a line,
// could then not be stopped by SIGTERM).
#pragma once

#include <string>

// Runs "/bin/sh -c command" and waits for it. The result is system()'s: the
// shell's wait status, or -1 when it could not be started. While it waits,
// SIGINT and SIGQUIT are ignored and SIGCHLD is blocked, as by system().
int run_command(const std::string &command);
