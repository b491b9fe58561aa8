#include "run_program.h"

#include <glib.h>
#include <sys/wait.h>

#include <stdexcept>

ProgramResult run_program(const std::string &program, const std::vector<std::string> &arguments,
                          const std::string &directory, const std::string &argv0,
                          const std::vector<std::string> &environment) {
  // The first word is the file to run, the second the program's own argv[0].
  std::vector<std::string> words{program, argv0.empty() ? program : argv0};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  gchar **envp = g_get_environ();
  for (const std::string &setting : environment) {
    const size_t equals = setting.find('=');
    envp = g_environ_setenv(envp, setting.substr(0, equals).c_str(),
                            setting.substr(equals + 1).c_str(), TRUE);
  }
  gchar *out = nullptr;
  gchar *err = nullptr;
  gint wait_status = 0;
  GError *error = nullptr;
  const bool spawned = g_spawn_sync(directory.c_str(), argv.data(), envp, G_SPAWN_FILE_AND_ARGV_ZERO,
                                    nullptr, nullptr, &out, &err, &wait_status, &error);
  g_strfreev(envp);
  if (!spawned) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot run " + program + ": " + message);
  }
  ProgramResult result;
  result.out = out;
  result.err = err;
  g_free(out);
  g_free(err);
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  return result;
}
