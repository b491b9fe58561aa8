// A memory cgroup of a test's own, made below the test's own memory cgroup
// (cgroup v1's "memory" hierarchy or v2, whichever holds the controller) or
// at the top of its hierarchy, limited, and removed when the test ends.
#pragma once

#include <cstdint>
#include <string>

class TestCgroup {
 public:
  // Memory and swap limited to `limit` bytes.
  explicit TestCgroup(std::uint64_t limit);
  ~TestCgroup();
  TestCgroup(const TestCgroup &) = delete;
  TestCgroup &operator=(const TestCgroup &) = delete;

  // Empty when the cgroup was made; otherwise why it could not be.
  const std::string &failure() const { return failure_; }
  // Its process list, for run_program_in_cgroup.
  std::string procs() const { return directory_ + "/cgroup.procs"; }
  // How often the kernel has ended a process in it for want of memory.
  int oom_kills() const;

 private:
  int version_ = 0;
  std::string directory_;
  std::string failure_;
};
