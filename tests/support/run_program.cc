/*
 * Runs a program to its end and gathers its output, exit state, time and peak memory. Both public
 * run functions go through run(), which spawns the child with two pipes, drains them in
 * read_both() and only then reaps it. That order matters, because a child blocked on a full pipe
 * would never exit. Failing to spawn or wait throws, while the program's own failure is returned
 * in the result.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

// Runs in the child between fork and exec, where only async-signal-safe
// calls may be made: moves it into the cgroup named by `data`, if any.
void enter_cgroup(gpointer data) {
  if (data == nullptr) return;
  const int fd = open(static_cast<const char *>(data), O_WRONLY | O_CLOEXEC);
  // Writing "0" to a cgroup's process list moves the writer itself, so no pid has to be formatted
  // here.
  if (fd < 0 || write(fd, "0", 1) != 1) {
    static const char message[] = "run_program: cannot enter the cgroup\n";
    (void)!write(2, message, sizeof message - 1);
    // _exit skips the exit handlers and stdio buffers copied from the parent. The spawn still
    // counts as a success, so the caller sees status 126 with the message in err.
    _exit(126);
  }
  close(fd);
}

// Reads both pipes to their ends, whatever order the program writes them in.
void read_both(int out_fd, int err_fd, std::string &out, std::string &err) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string *texts[2] = {&out, &err};
  int open_pipes = 2;
  char buffer[65536];
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot wait for the program's output");
    }
    for (int i = 0; i < 2; i++) {
      // poll reports a hang-up or error without being asked, so any event leads to a read, which
      // then finds the end of the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        texts[i]->append(buffer, size_t(count));
      } else if (count == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll passes over negative descriptors, so the loop goes on with the other pipe alone.
        fds[i].fd = -1;
        open_pipes--;
      }
    }
  }
}

ProgramResult run(const std::string &program, const std::vector<std::string> &arguments,
                  const std::string &directory, const std::string &argv0,
                  const std::vector<std::string> &environment, const char *cgroup_procs) {
  // The first word is the file to run, the second the program's own argv[0].
  std::vector<std::string> words{program, argv0.empty() ? program : argv0};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  // argv points into the strings of words, which must not change from here until the spawn.
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  g_auto(GStrv) envp = g_get_environ();
  for (const std::string &setting : environment) {
    // Splits at the first equals sign, so A=b=c sets A to b=c.
    const size_t equals = setting.find('=');
    envp = g_environ_setenv(envp, setting.substr(0, equals).c_str(),
                            setting.substr(equals + 1).c_str(), TRUE);
  }
  const gint64 start = g_get_monotonic_time();
  GPid pid = 0;
  int out_fd = -1, err_fd = -1;
  g_autoptr(GError) error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself, and wait4 below could get
  // neither its status nor its usage.
  const bool spawned = g_spawn_async_with_pipes(
      directory.c_str(), argv.data(), envp,
      GSpawnFlags(G_SPAWN_FILE_AND_ARGV_ZERO | G_SPAWN_DO_NOT_REAP_CHILD), enter_cgroup,
      const_cast<char *>(cgroup_procs), &pid, nullptr, &out_fd, &err_fd, &error);
  if (!spawned) throw std::runtime_error("cannot run " + program + ": " + error->message);
  ProgramResult result;
  read_both(out_fd, err_fd, result.out, result.err);
  int wait_status = 0;
  struct rusage usage = {};
  while (wait4(pid, &wait_status, 0, &usage) < 0)
    if (errno != EINTR) throw std::runtime_error("cannot wait for " + program);
  result.seconds = double(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
  // Linux gives ru_maxrss in units of 1024 bytes: 2048 becomes 2097152.
  result.peak = std::uint64_t(usage.ru_maxrss) * 1024;
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  // A program killed by SIGKILL keeps status -1 and gets signal 9.
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  return result;
}

}  // namespace

ProgramResult run_program(const std::string &program, const std::vector<std::string> &arguments,
                          const std::string &directory, const std::string &argv0,
                          const std::vector<std::string> &environment) {
  return run(program, arguments, directory, argv0, environment, nullptr);
}

ProgramResult run_program_in_cgroup(const std::string &cgroup_procs, const std::string &program,
                                    const std::vector<std::string> &arguments,
                                    const std::string &directory) {
  return run(program, arguments, directory, "", {}, cgroup_procs.c_str());
}

std::string find_program(const char *name) {
  g_autofree gchar *found = g_find_program_in_path(name);
  return found ? found : "";
}
