// Keeps a signal that ends the program from cutting a file short.
//
// A few steps of a save must not stop half-way: linking a finished file in
// over the old one, and writing over a file in place. Each runs inside an
// InterruptGuard. A signal that would end the program (SIGINT, SIGTERM,
// SIGHUP and the others whose default is to end it) waits until no
// guard is open on any thread, and then ends the program as it would have,
// so every file is left whole: as it was or as it was going to be.
// SIGKILL cannot be caught; see save.h for what it can leave.
#pragma once

// Installs the handlers, once per process, for the signals whose action is
// still the default (a signal that the caller ignores stays ignored).
void install_interrupt_handlers();

// Holds off the ending signals while it lives: one that comes to this
// thread, or to another, ends the program once no guard is open. Opening
// and closing one makes no system call. A guard opened once the program is
// ending never returns: the thread waits for the end.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard &) = delete;
  InterruptGuard &operator=(const InterruptGuard &) = delete;
};
