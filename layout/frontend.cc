#include "frontend.h"

#include "version.h"

#include <glib-object.h>
#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<bool> standard_output_failed{false};

// Names and tables reach the terminal and the files as the bytes that the
// template holds. GLib's own printing would convert them to the locale's
// character set first: in the C locale every byte beyond ASCII becomes '?',
// and a double-byte set (CHARSET=SHIFT_JIS) can put a '}' into a colour
// name that passed the colourizer's check.
void print_bytes(const gchar *text) {
  if (fputs(text, stdout) == EOF) standard_output_failed = true;
}

void print_error_bytes(const gchar *text) { fputs(text, stderr); }

// A file that the tool opens must never become its standard output or
// error: progress lines would land in it. A closed one is taken by a
// descriptor that cannot be written, so printing to it still fails.
void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/", O_PATH);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

// Every line that the tool printed must have reached standard output.
bool standard_output_written() {
  return fflush(stdout) == 0 && !ferror(stdout) && !standard_output_failed;
}

const char *program_base_name(const char *command) {
  const char *slash = strrchr(command, '/');
  return slash ? slash + 1 : command;
}

bool is_only_argument(int argc, char **argv, const char *option) {
  return argc == 2 && strcmp(argv[1], option) == 0;
}

bool input_exists(const char *path) {
  if (g_file_test(path, G_FILE_TEST_EXISTS)) return true;
  g_printerr("ERROR: %s not found!\n", path);
  return false;
}

int front_end(const LayoutTool &tool, int argc, char **argv) {
  if (is_only_argument(argc, argv, "--help") || is_only_argument(argc, argv, "-h")) {
    print_banner(tool);
    print_usage(tool);
    return 0;
  }
  if (is_only_argument(argc, argv, "--version")) {
    g_print("%s %s\n", g_get_prgname(), THEME_TOOLS_VERSION);
    return 0;
  }
  if (argc < 3) {
    print_banner(tool);
    print_usage(tool);
    g_printerr("Not enough arguments given!\n");
    return kToolFailure;
  }

  ToolArguments arguments{argv[1], argv[2], nullptr};
  if (!input_exists(arguments.layout)) return kToolFailure;
  if (tool.image_must_exist && !input_exists(arguments.image)) return kToolFailure;
  if (tool.takes_directory && argc > 3) arguments.directory = argv[3];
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
  g_set_print_handler(print_bytes);
  g_set_printerr_handler(print_error_bytes);
  // Progress and warnings keep their order when both streams go to one file.
  setvbuf(stdout, nullptr, _IOLBF, 0);
#if !GLIB_CHECK_VERSION(2, 36, 0)
  g_type_init();
#endif
  g_set_prgname(argc > 0 ? program_base_name(argv[0]) : tool.name);
  int status = front_end(tool, argc, argv);
  g_print("\n");
  if (!standard_output_written()) {
    g_printerr("ERROR: Failed to write to standard output!\n");
    status = kToolFailure;
  }
  return status;
}
