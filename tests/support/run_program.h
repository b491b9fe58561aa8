// Runs a built program and collects what it printed and how it ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramResult {
  std::string out;         // standard output
  std::string err;         // standard error
  int status = -1;         // exit status, or -1 when it did not exit normally
  int signal = 0;          // the signal that ended it, if one did
  double seconds = 0;      // wall time from start to end
  std::uint64_t peak = 0;  // its largest resident size in bytes
};

// Runs `program` (a path) with `arguments` in `directory`; argv[0] is
// `program` itself unless `argv0` is given. `environment` holds NAME=value
// settings on top of the test's own environment.
ProgramResult run_program(const std::string &program, const std::vector<std::string> &arguments,
                          const std::string &directory, const std::string &argv0 = "",
                          const std::vector<std::string> &environment = {});

// The path of the program `name` on PATH, or "" when there is none.
std::string find_program(const char *name);

// As run_program, with the program started inside the cgroup whose process
// list is the file `cgroup_procs`.
ProgramResult run_program_in_cgroup(const std::string &cgroup_procs, const std::string &program,
                                    const std::vector<std::string> &arguments,
                                    const std::string &directory);
