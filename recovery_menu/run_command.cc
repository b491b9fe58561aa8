/*
 * Spawns the shell with a signal state of its own and waits for it while the caller's is changed.
 * Two scope objects hold what must be undone: WaitingSignals, made before the spawn, restores the
 * caller's signals on every return, and SpawnAttributes frees the attributes.
 */
#include "recovery_menu/run_command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char **environ;

namespace {

// The calling process's signal state while the command runs, put back as it
// was when the command has ended.
struct WaitingSignals {
  struct sigaction interrupt{};
  struct sigaction quit{};
  sigset_t mask{};

  WaitingSignals() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &interrupt);
    sigaction(SIGQUIT, &ignore, &quit);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &child, &mask);
  }
  ~WaitingSignals() {
    sigaction(SIGINT, &interrupt, nullptr);
    sigaction(SIGQUIT, &quit, nullptr);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  }
  WaitingSignals(const WaitingSignals &) = delete;
  WaitingSignals &operator=(const WaitingSignals &) = delete;
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
  SpawnAttributes(const SpawnAttributes &) = delete;
  SpawnAttributes &operator=(const SpawnAttributes &) = delete;
};

}  // namespace

int run_command(const std::string &command) {
  const WaitingSignals waiting;
  SpawnAttributes spawn;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // A child inherits the blocked SIGCHLD and the ignored SIGINT and SIGQUIT set by WaitingSignals,
  // and exec would keep them, so both are reset for it.
  posix_spawnattr_setsigmask(&spawn.attributes, &none);
  posix_spawnattr_setsigdefault(&spawn.attributes, &all);
  // The two sets take effect only with these flags.
  posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  char *const argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"),
                        const_cast<char *>(command.c_str()), nullptr};
  pid_t shell = 0;
  if (posix_spawn(&shell, "/bin/sh", nullptr, &spawn.attributes, argv, environ) != 0) return -1;
  int status = 0;
  // EINTR means that a signal handler cut the wait short while the shell may still be running, so
  // the wait is repeated.
  while (waitpid(shell, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}
