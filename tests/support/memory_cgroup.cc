/*
 * Makes a cgroup with a memory limit for a test, counts the processes killed in it and removes it
 * again. The constructor finds this process's own memory cgroup, tries to make a child there and
 * then at the hierarchy's mount, and keeps the first that takes its limits. It does not throw for
 * a refusal but gathers the reasons in failure_, so a test must look at failure() before it uses
 * procs() or oom_kills().
 */
#include "tests/support/memory_cgroup.h"

#include "base/memory.h"
#include "tests/support/temp_dir.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

bool write_text(const std::string &path, const std::string &text) {
  FILE *file = fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = fputs(text.c_str(), file) >= 0;
  // Output is buffered, so the kernel's refusal of a limit may show only when fclose flushes it.
  return fclose(file) == 0 && written;
}

// The process id keeps parallel test processes apart, the counter the cgroups within one.
std::string unique_name() {
  static std::atomic<int> count{0};
  return "layout-test-" + std::to_string(getpid()) + "-" + std::to_string(count++);
}

}  // namespace

TestCgroup::TestCgroup(std::uint64_t limit) {
  const MemoryCgroup own =
      find_memory_cgroup(read_file("/proc/self/mountinfo"), read_file("/proc/self/cgroup"));
  if (own.version == 0) {
    failure_ = "no memory cgroup hierarchy (cgroup v1 \"memory\" or v2) holds this process";
    return;
  }
  const std::string name = unique_name();
  const std::string limit_file = own.version == 2 ? "/memory.max" : "/memory.limit_in_bytes";
  std::vector<std::string> parents{own.directory};
  if (own.mount != own.directory) parents.push_back(own.mount);
  for (const std::string &parent : parents) {
    const std::string directory = parent + "/" + name;
    if (g_mkdir(directory.c_str(), 0755) != 0) {
      failure_ += (failure_.empty() ? "" : "; ") + std::string("cannot make ") + directory + ": " +
                  strerror(errno);
      continue;
    }
    // The swap limit, where there is one, keeps the memory from going to swap.
    bool limited = g_file_test((directory + limit_file).c_str(), G_FILE_TEST_EXISTS) &&
                   write_text(directory + limit_file, std::to_string(limit));
    // In v1 this limit covers memory and swap together and may not be below the memory limit, so
    // it is set second and to the same value. The v2 file counts swap alone, hence 0 there.
    if (limited && own.version == 1 &&
        g_file_test((directory + "/memory.memsw.limit_in_bytes").c_str(), G_FILE_TEST_EXISTS))
      limited = write_text(directory + "/memory.memsw.limit_in_bytes", std::to_string(limit));
    if (limited && own.version == 2 &&
        g_file_test((directory + "/memory.swap.max").c_str(), G_FILE_TEST_EXISTS))
      limited = write_text(directory + "/memory.swap.max", "0");
    if (!limited) {
      failure_ += (failure_.empty() ? "" : "; ") + std::string("cannot limit the memory of ") +
                  directory + " (is the memory controller given to " + parent + "'s children?)";
      g_rmdir(directory.c_str());
      continue;
    }
    version_ = own.version;
    directory_ = directory;
    // Drops the reasons of a parent that failed earlier, as an empty text means success.
    failure_.clear();
    return;
  }
}

// Tries for about 2 seconds at most, 200 times 10 ms, and only while the cgroup is busy.
TestCgroup::~TestCgroup() {
  if (directory_.empty()) return;
  // The kernel lets a cgroup go once its last process has been reaped,
  // which v2 may note a moment later.
  for (int attempt = 0; attempt < 200 && g_rmdir(directory_.c_str()) != 0 && errno == EBUSY;
       attempt++)
    g_usleep(10000);
}

int TestCgroup::oom_kills() const {
  std::istringstream lines(
      read_file(directory_ + (version_ == 2 ? "/memory.events" : "/memory.oom_control")));
  std::string key;
  int count = 0;
  // Compares the whole key, as v1 also lists oom_kill_disable.
  while (lines >> key >> count)
    if (key == "oom_kill") return count;
  return 0;
}
