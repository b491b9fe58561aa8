#include "tests/support/sandbox.h"

#include "tests/support/temp_dir.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Run in the namespace that tests/support/private_mounts makes: a /dev of
// its own.
const char kPreamble[] = R"(set -e
[ -e /proc/self/fd ] || mount -t proc proc /proc
mount -t tmpfs -o mode=755,size=64k layout-test-dev /dev
mknod -m 666 /dev/null c 1 3
mknod -m 666 /dev/zero c 1 5
mknod -m 666 /dev/full c 1 7
mknod -m 666 /dev/urandom c 1 9
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
set +e
)";

// One copy of each file per test process, with the given mode, in a
// directory open to all.
const std::string &open_copy(const std::string &file, mode_t mode) {
  static TempDir copies;
  static std::map<std::string, std::string> made;
  auto known = made.find(file);
  if (known != made.end()) return known->second;
  chmod(copies.path().c_str(), 0755);
  const std::string copy = copies.file(fs::path(file).filename().string());
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  chmod(copy.c_str(), mode);
  return made[file] = copy;
}

// The sanitizers' settings of this process, each suppressions file they name
// replaced by a copy that any user can read: the source tree that holds the
// files may be closed to other users (a clone in /root, say), and
// ThreadSanitizer ends a program whose suppressions it cannot read.
std::vector<std::string> open_sanitizer_settings() {
  std::vector<std::string> settings;
  const std::string key = "suppressions=";
  for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char *value = getenv(name);
    if (!value) continue;
    std::string options = value;
    std::size_t start = options.find(key);
    if (start == std::string::npos || (start > 0 && options[start - 1] != ':')) continue;
    start += key.size();
    const std::size_t length = options.find(':', start) - start;
    options.replace(start, length, open_copy(options.substr(start, length), 0644));
    settings.push_back(std::string(name) + "=" + options);
  }
  return settings;
}

}  // namespace

ProgramResult run_unprivileged(const std::string &program,
                               const std::vector<std::string> &arguments,
                               const std::string &directory) {
  const std::string &copy = open_copy(program, 0755);
  if (geteuid() != 0) return run_program(copy, arguments, directory);
  const std::string setpriv = find_program("setpriv");
  if (setpriv.empty()) throw std::runtime_error("setpriv is needed to run as another user");
  const std::string id = std::to_string(kUnprivilegedId);
  std::vector<std::string> words{"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", copy};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return run_program(setpriv, words, directory, "", open_sanitizer_settings());
}

std::string private_mounts_unavailable() {
  if (geteuid() != 0) return "a private mount namespace with device nodes needs root";
  for (const char *tool : {"unshare", "mount", "mknod", "chroot"})
    if (find_program(tool).empty()) return std::string(tool) + " is not installed";
  TempDir scratch;
  ProgramResult probe = run_with_private_mounts("test -c /dev/null", {}, scratch.path());
  if (probe.status != 0) return "a private mount namespace can't be set up: " + probe.err;
  return "";
}

ProgramResult run_with_private_mounts(const std::string &script,
                                      const std::vector<std::string> &arguments,
                                      const std::string &directory) {
  std::vector<std::string> words{"sh", "-c", kPreamble + script, "sh"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return run_program(PRIVATE_MOUNTS, words, directory);
}
