/*
 * Switches the console to graphics mode and arranges for text mode to return through an exit
 * handler and signal handlers that share one flag. take_console has to run first, since the
 * descriptor it opens serves both the mode switch and the keymap lookups; without it
 * give_back_console does nothing and console_key returns no key.
 */
#include "recovery_menu/native/console.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

int console_fd = -1;
// Read and cleared inside a signal handler, hence the type.
volatile sig_atomic_t in_graphics = 0;

// The console goes first, because the raised signal ends the program once this handler returns and
// the signal is unblocked.
void restore_and_end(int signal_number) {
  give_back_console();
  // Ended by the signal as if it had not been caught.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// The signals whose default ends the program.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};

void catch_ending_signals() {
  for (const int signal_number : kEndingSignals) {
    struct sigaction action{};
    struct sigaction old{};
    sigaction(signal_number, nullptr, &old);
    // A signal that the menu was started with ignored stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    action.sa_handler = restore_and_end;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal_number, &action, nullptr);
  }
}

unsigned short keymap_value(int table, int code) {
  kbentry entry{};
  entry.kb_table = static_cast<unsigned char>(table);
  entry.kb_index = static_cast<unsigned char>(code);
  if (ioctl(console_fd, KDGKBENT, &entry) != 0) return K_HOLE;
  return entry.kb_value;
}

}  // namespace

void take_console() {
  console_fd = open("/dev/tty0", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (console_fd < 0) return;
  // Handlers are in place before graphics mode starts, so that a signal arriving just after the
  // switch still restores text mode.
  catch_ending_signals();
  std::atexit(give_back_console);
  if (ioctl(console_fd, KDSETMODE, KD_GRAPHICS) == 0) in_graphics = 1;
}

void give_back_console() {
  if (in_graphics && console_fd >= 0) ioctl(console_fd, KDSETMODE, KD_TEXT);
  in_graphics = 0;
}

std::optional<ConsoleKey> console_key(int code) {
  // The keymap has 8-bit indexes (NR_KEYS).
  if (console_fd < 0 || code < 0 || code > 255) return std::nullopt;
  kbentry probe{};
  probe.kb_table = K_NORMTAB;
  probe.kb_index = static_cast<unsigned char>(code);
  // A failure in the plain table drops the whole key; in the other three it yields K_HOLE for that
  // entry.
  if (ioctl(console_fd, KDGKBENT, &probe) != 0) return std::nullopt;
  return ConsoleKey{probe.kb_value, keymap_value(K_SHIFTTAB, code), keymap_value(K_ALTTAB, code),
                    keymap_value(K_ALTSHIFTTAB, code)};
}
