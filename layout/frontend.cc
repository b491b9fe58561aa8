#include "layout/frontend.h"

#include "base/unique_fd.h"
#include "layout/messages.h"
#include "layout/processors.h"
#include "version.h"

#include <fcntl.h>
#include <glib-object.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The options paragraph of --help and of a bad option, one line per option
// that the tool takes; "--" ends the options of every tool.
const char kOptionsHeading[] = "Options, before the arguments:\n";
const char kJobsUsage[] =
    "  -j N, --jobs N, --jobs=N  work on N pieces at once (0: one job per processor)\n";
const char kCompareUsage[] =
    "  -C, --compare             leave alone the files that already hold the image\n";
const char kCompressionUsage[] =
    "  --compression=LEVEL       zlib's level for PNG files, 0 to 9 (default 6)\n";
const char kQuietUsage[] = "  -q, --quiet               print nothing on standard output\n";
const char kEndUsage[] =
    "  --                        end the options: every later word is an argument\n\n";

std::atomic<bool> standard_output_failed{false};

// Where the lines meant for standard output go: there, nowhere (--quiet),
// or to standard error when standard output is the output image itself.
enum class StandardOutput { shown, quiet, to_error };
StandardOutput standard_output = StandardOutput::shown;  // set before any work starts

// Names and tables reach the terminal and the files as the bytes that the
// template holds. GLib's own printing would convert them to the locale's
// character set first: in the C locale every byte beyond ASCII becomes '?',
// and a double-byte set (CHARSET=SHIFT_JIS) can put a '}' into a colour
// name that passed the colourizer's check.
void print_bytes(const gchar *text) {
  switch (standard_output) {
    case StandardOutput::shown:
      if (fputs(text, stdout) == EOF) standard_output_failed = true;
      break;
    case StandardOutput::quiet:
      break;
    case StandardOutput::to_error:
      fputs(text, stderr);
      break;
  }
}

void print_error_bytes(const gchar *text) { fputs(text, stderr); }

// A file that the tool opens must never become its standard output or
// error: progress lines would land in it. A closed one is taken by a
// descriptor that cannot be written, so printing to it still fails.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    UniqueFd held(open("/", O_PATH));
    if (held.get() == fd)
      held.release();  // it took the free number itself
    else if (held)
      dup2(held.get(), fd);
  }
}

// Whether the output image at `path` is the file that standard output is
// (/dev/stdout, or the file it was sent to), by its device and inode: the
// tool's lines must not land among the image's bytes there.
bool is_standard_output(const char *path) {
  struct stat image, output;
  return stat(path, &image) == 0 && !S_ISDIR(image.st_mode) && fstat(STDOUT_FILENO, &output) == 0 &&
         image.st_dev == output.st_dev && image.st_ino == output.st_ino;
}

// Every line that the tool printed must have reached standard output.
bool standard_output_written() {
  return fflush(stdout) == 0 && !ferror(stdout) && !standard_output_failed;
}

const char *program_base_name(const char *command) {
  const char *slash = strrchr(command, '/');
  return slash ? slash + 1 : command;
}

// The options beyond the plain command line, shown where they are asked
// about (--help, a bad option) but not in the usage of a plain run.
void print_options(const LayoutTool &tool) {
  g_print("%s", kOptionsHeading);
  if (tool.takes_jobs) g_print("%s", kJobsUsage);
  if (tool.takes_compare) g_print("%s", kCompareUsage);
  if (tool.takes_compression) g_print("%s", kCompressionUsage);
  if (tool.takes_quiet) g_print("%s", kQuietUsage);
  g_print("%s", kEndUsage);
}

using Words = std::vector<const char *>;

bool is_only_argument(const Words &words, const char *option) {
  return words.size() == 1 && strcmp(words[0], option) == 0;
}

bool input_exists(const char *path) {
  if (g_file_test(path, G_FILE_TEST_EXISTS)) return true;
  error("%s not found!\n", path);
  return false;
}

// A number of jobs: decimal digits only (no sign, no blanks), up to
// INT_MAX; 0 for one job per processor.
bool parse_job_count(const char *text, unsigned *jobs) {
  guint64 value = 0;
  if (!g_ascii_string_to_unsigned(text, 10, 0, INT_MAX, &value, nullptr)) return false;
  *jobs = value == 0 ? usable_processor_count() : static_cast<unsigned>(value);
  return true;
}

// A zlib level: one decimal digit.
bool parse_compression_level(const char *text, int *level) {
  guint64 value = 0;
  if (!g_ascii_string_to_unsigned(text, 10, 0, 9, &value, nullptr)) return false;
  *level = static_cast<int>(value);
  return true;
}

// What the options in front of the arguments asked for, or what was wrong
// with one of them.
struct Options {
  unsigned jobs = 1;
  bool jobs_given = false;  // -j or --jobs, 1 included
  bool compare = false;
  int compression = -1;
  bool quiet = false;
  bool ended = false;            // by "--": what follows is never an option
  const char *option = nullptr;  // when one was wrong: the option,
  const char *bad = nullptr;     // and its unusable value, or null when missing
  bool bad_level = false;        // whether it was --compression
};

// The value of an option that takes one, as the word after it (`short_name`
// or `long_name`), after `long_name` and '=', or after `short_name` in the
// same word (-j4); false when `option` is none of them. `short_name` may be
// null.
bool option_value(const Words &words, std::size_t *taken, const char *short_name,
                  const char *long_name, const char **value) {
  const char *option = words[*taken];
  const std::size_t length = strlen(long_name);
  if (strcmp(option, long_name) == 0 || (short_name && strcmp(option, short_name) == 0)) {
    *value = *taken + 1 < words.size() ? words[*taken + 1] : nullptr;
    *taken += 2;
  } else if (strncmp(option, long_name, length) == 0 && option[length] == '=') {
    *value = option + length + 1;
    *taken += 1;
  } else if (short_name && strncmp(option, short_name, strlen(short_name)) == 0) {
    *value = option + strlen(short_name);
    *taken += 1;
  } else {
    return false;
  }
  return true;
}

// Takes the options that the tool knows off the front of `words`, up to the
// first word that is none of them or up to and with "--"; for -j and --jobs
// the last one counts. False when one of them lacks a usable value.
bool take_options(const LayoutTool &tool, Words &words, Options *options) {
  std::size_t taken = 0;
  while (taken < words.size()) {
    const char *option = words[taken];
    if (strcmp(option, "--") == 0) {
      options->ended = true;
      taken += 1;
      break;
    }
    if (tool.takes_compare && (strcmp(option, "-C") == 0 || strcmp(option, "--compare") == 0)) {
      options->compare = true;
      taken += 1;
      continue;
    }
    if (tool.takes_quiet && (strcmp(option, "-q") == 0 || strcmp(option, "--quiet") == 0)) {
      options->quiet = true;
      taken += 1;
      continue;
    }
    const char *value;
    if (tool.takes_compression && option_value(words, &taken, nullptr, "--compression", &value)) {
      if (value == nullptr || !parse_compression_level(value, &options->compression)) {
        options->option = option;
        options->bad = value;
        options->bad_level = true;
        return false;
      }
      continue;
    }
    if (!tool.takes_jobs || !option_value(words, &taken, "-j", "--jobs", &value)) break;
    if (value == nullptr || !parse_job_count(value, &options->jobs)) {
      options->option = option;
      options->bad = value;
      return false;
    }
    options->jobs_given = true;
  }
  words.erase(words.begin(), words.begin() + taken);
  return true;
}

// `words`: the arguments after the program name.
int front_end(const LayoutTool &tool, Words words) {
  Options options;
  if (!take_options(tool, words, &options)) {
    print_banner(tool);
    print_usage(tool);
    print_options(tool);
    if (options.bad_level && options.bad == nullptr)
      g_printerr("Option %s needs a compression level!\n", options.option);
    else if (options.bad_level)
      g_printerr("Invalid compression level '%s'!\n", options.bad);
    else if (options.bad == nullptr)
      g_printerr("Option %s needs a number of jobs!\n", options.option);
    else
      g_printerr("Invalid number of jobs '%s'!\n", options.bad);
    return kToolFailure;
  }
  if (!options.ended && (is_only_argument(words, "--help") || is_only_argument(words, "-h"))) {
    print_banner(tool);
    print_usage(tool);
    print_options(tool);
    return 0;
  }
  if (!options.ended && is_only_argument(words, "--version")) {
    g_print("%s %s\n", g_get_prgname(), THEME_TOOLS_VERSION);
    return 0;
  }
  // What was asked for above is shown all the same.
  if (options.quiet) standard_output = StandardOutput::quiet;
  if (words.size() < 2) {
    print_banner(tool);
    print_usage(tool);
    g_printerr("Not enough arguments given!\n");
    return kToolFailure;
  }

  ToolArguments arguments{words[0],           words[1],           nullptr,
                          options.jobs,       options.jobs_given, options.compare,
                          options.compression};
  if (!input_exists(arguments.layout)) return kToolFailure;
  if (tool.image_must_exist && !input_exists(arguments.image)) return kToolFailure;
  if (tool.takes_directory && words.size() > 2) arguments.directory = words[2];
  if (!tool.image_must_exist && standard_output == StandardOutput::shown &&
      is_standard_output(arguments.image))
    standard_output = StandardOutput::to_error;
  return tool.driver(arguments);
}

}  // namespace

void print_banner(const LayoutTool &tool) {
  g_print("%sthe theme tools developers\n", tool.banner_start);
  g_print("Copyright (C) 2026 the theme tools developers; free to use, change and share.\n\n");
}

void print_usage(const LayoutTool &tool) {
  g_print(tool.usage, g_get_prgname());
  for (const char *const *text = tool.description; *text; text++) g_print("%s", *text);
}

int run_layout_tool(const LayoutTool &tool, int argc, char **argv) {
  hold_standard_descriptors();
  // A reader that went away is a write that failed, not the end of the run:
  // standard output then gives the write error (and the pieces are still
  // written), an output image that is a FIFO gives a failed save.
  signal(SIGPIPE, SIG_IGN);
  g_set_print_handler(print_bytes);
  g_set_printerr_handler(print_error_bytes);
  // Progress and warnings keep their order when both streams go to one file.
  setvbuf(stdout, nullptr, _IOLBF, 0);
#if !GLIB_CHECK_VERSION(2, 36, 0)
  g_type_init();
#endif
  g_set_prgname(argc > 0 ? program_base_name(argv[0]) : tool.name);
  int status = front_end(tool, Words(argv + (argc > 0 ? 1 : 0), argv + argc));
  g_print("\n");
  if (!standard_output_written()) {
    error("Failed to write to standard output!\n");
    status = kToolFailure;
  }
  return status;
}
