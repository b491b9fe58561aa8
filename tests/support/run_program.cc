#include "run_program.h"

#include <glib.h>
#include <sys/wait.h>

#include <stdexcept>

ProgramResult run_program(const std::string &program, const std::vector<std::string> &arguments,
                          const std::string &directory, const std::string &argv0) {
  // The first word is the file to run, the second the program's own argv[0].
  std::vector<std::string> words{program, argv0.empty() ? program : argv0};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  gchar *out = nullptr;
  gchar *err = nullptr;
  gint wait_status = 0;
  GError *error = nullptr;
  if (!g_spawn_sync(directory.c_str(), argv.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr,
                    nullptr, &out, &err, &wait_status, &error)) {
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
