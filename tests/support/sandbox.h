// Running the tools as another user, and inside a private mount namespace.
#pragma once

#include "tests/support/run_program.h"

#include <string>
#include <vector>

// The user and group that unprivileged cases run as when the tests run as
// root: nobody, which every Debian root has.
constexpr unsigned kUnprivilegedId = 65534;

// Runs `program` as an unprivileged user: through setpriv as
// kUnprivilegedId when the tests run as root, else as the tests' own user.
// The program runs from a copy that any user can run, wherever the build
// lies, and the sanitizers read copies of their suppressions files.
// `directory` must be open to that user.
ProgramResult run_unprivileged(const std::string &program,
                               const std::vector<std::string> &arguments,
                               const std::string &directory);

// Empty when scripts can run in a private mount namespace (as root, with
// unshare, mount and mknod); else the reason why not.
std::string private_mounts_unavailable();

// Runs the shell `script` in a private mount namespace of its own whose /dev
// is a small tmpfs holding null, zero, full and urandom and the fd, stdin,
// stdout and stderr links, never the machine's. `arguments` are its $1, $2…
// Mounts that the script makes stay in the namespace and end with it. Works
// in a chroot whose / is not a mount point too.
ProgramResult run_with_private_mounts(const std::string &script,
                                      const std::vector<std::string> &arguments,
                                      const std::string &directory);
