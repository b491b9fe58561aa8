// The command-line shell that the four layout tools share: library set-up,
// program name, argument and input-file checks, banner and usage, and the
// final empty line that ends every run.
#pragma once

#include "layout/exit_status.h"

// What the shell hands to a tool's driver: the arguments as typed.
struct ToolArguments {
  const char *layout;       // the layout template file
  const char *image;        // the second argument: image to read or to write
  const char *directory;    // the optional third argument, or null
  unsigned jobs = 1;        // pieces worked on at once (-j, --jobs), at least 1
  bool jobs_given = false;  // whether -j or --jobs was given, 1 included
  bool compare = false;     // -C, --compare: files that already hold the image stay as they are
  int compression = -1;     // --compression=LEVEL: zlib's level for PNG, 0-9; -1 when not given
};

struct LayoutTool {
  const char *name;                               // program name when the command line has none
  const char *banner_start;                       // "Slicer tool by "
  const char *usage;                              // a format with the program name for %s
  const char *const *description;                 // null-terminated, one literal per call
  bool image_must_exist;                          // the second argument is an input file
  bool takes_directory;                           // a third argument is taken
  bool takes_jobs;                                // -j N / --jobs N may come before the arguments
  bool takes_compare;                             // so may -C / --compare
  bool takes_compression;                         // and --compression=LEVEL
  int (*driver)(const ToolArguments &arguments);  // returns 0 or kToolFailure
  // So may -q / --quiet, which keeps standard output empty; not where the
  // standard output is the tool's very result (the colourizer's table).
  bool takes_quiet = true;
};

void print_banner(const LayoutTool &tool);
void print_usage(const LayoutTool &tool);

// The whole entry point of a layout tool; returns its exit status.
int run_layout_tool(const LayoutTool &tool, int argc, char **argv);
