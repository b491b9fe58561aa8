#include "base/memory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
// cgroup v1 shows "no limit" as the largest page count in bytes, just below 2^63.
constexpr std::uint64_t kV1NoLimit = std::uint64_t{1} << 62;

std::mutex claims_mutex;
std::uint64_t claimed = 0;  // guarded by claims_mutex

bool read_text(const std::string &path, std::string &text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A file of the kernel's that is read before every large allocation: kept
// open and read afresh from its start, which costs a fraction of opening it.
struct KernelFile {
  explicit KernelFile(const std::string &path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

  // Its text now; false when it cannot be read.
  bool read(std::string &text) const {
    if (fd < 0) return false;
    text.resize(8192);
    const ssize_t count = pread(fd, &text[0], text.size(), 0);
    if (count < 0) return false;
    text.resize(std::size_t(count));
    return true;
  }

  int fd;  // open for the rest of the process
};

// The decimal number at the start of `text`, after white space and a sign
// as strtoull takes them; one too large for 64 bits gives UINT64_MAX. False
// when there is none.
bool parse_number(const std::string &text, std::uint64_t &value) {
  std::size_t at = text.find_first_not_of(" \t\n\v\f\r");
  if (at == std::string::npos) return false;
  const bool negative = text[at] == '-';
  if (text[at] == '+' || negative) at++;
  if (at >= text.size() || !is_digit(text[at])) return false;
  value = 0;
  bool overflow = false;
  for (; at < text.size() && is_digit(text[at]); at++) {
    const unsigned digit = unsigned(text[at] - '0');
    if (value > (kUnlimited - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  if (overflow)
    value = kUnlimited;
  else if (negative)
    value = 0 - value;
  return true;
}

// The value of `key` in lines of "key value" (memory.stat) or "key: value"
// (meminfo); 0 when it is missing.
std::uint64_t keyed_value(const std::string &text, const std::string &key) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const std::size_t after = at + key.size();
    if ((at > 0 && text[at - 1] != '\n') || after >= text.size() ||
        (text[after] != ' ' && text[after] != ':'))
      continue;
    const std::size_t digits = text.find_first_not_of(": ", after);
    std::uint64_t value = 0;
    if (digits != std::string::npos && parse_number(text.substr(digits, 24), value)) return value;
  }
  return 0;
}

// mountinfo writes a space, tab, newline and backslash in a path as an octal escape.
std::string unescape_mount_path(const std::string &path) {
  std::string plain;
  for (std::size_t i = 0; i < path.size(); i++) {
    if (path[i] == '\\' && i + 3 < path.size() && is_digit(path[i + 1]) && is_digit(path[i + 2]) &&
        is_digit(path[i + 3])) {
      plain += char((path[i + 1] - '0') * 64 + (path[i + 2] - '0') * 8 + (path[i + 3] - '0'));
      i += 3;
    } else {
      plain += path[i];
    }
  }
  return plain;
}

std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

bool has_word(const std::string &list, const std::string &word) {
  for (const std::string &part : split(list, ','))
    if (part == word) return true;
  return false;
}

struct Mount {
  std::string root;   // the directory of the hierarchy that is mounted
  std::string point;  // where
};

// A cgroup hierarchy as mountinfo and /proc/self/cgroup show it.
struct Hierarchy {
  int version;
  std::optional<Mount> mount;       // where it is mounted, when it is
  std::optional<std::string> path;  // the process's cgroup in it, when listed
};

// The process's cgroup path inside a hierarchy mounted from `mount`, made a
// directory below its mount point; empty when the path lies outside it.
std::string cgroup_directory(const Mount &mount, const std::string &path) {
  std::string inside;
  if (mount.root == "/") {
    inside = path;
  } else if (path.compare(0, mount.root.size(), mount.root) == 0 &&
             (path.size() == mount.root.size() || path[mount.root.size()] == '/')) {
    inside = path.substr(mount.root.size());
  } else {
    return "";
  }
  if (inside == "/") inside.clear();
  return mount.point + inside;
}

struct CgroupLevel {
  KernelFile limit, usage, stat;
};

struct CgroupLevels {
  int version = 0;
  std::vector<CgroupLevel> levels;  // the process's own cgroup first
};

CgroupLevels find_cgroup_levels() {
  std::string mountinfo, cgroups;
  CgroupLevels found;
  if (!read_text("/proc/self/mountinfo", mountinfo) || !read_text("/proc/self/cgroup", cgroups))
    return found;
  const MemoryCgroup cgroup = find_memory_cgroup(mountinfo, cgroups);
  found.version = cgroup.version;
  if (cgroup.version == 0) return found;
  const char *limit = cgroup.version == 2 ? "/memory.max" : "/memory.limit_in_bytes";
  const char *usage = cgroup.version == 2 ? "/memory.current" : "/memory.usage_in_bytes";
  std::string directory = cgroup.directory;
  while (true) {
    found.levels.push_back({KernelFile(directory + limit), KernelFile(directory + usage),
                            KernelFile(directory + "/memory.stat")});
    if (directory.size() <= cgroup.mount.size()) return found;
    directory.erase(directory.rfind('/'));
  }
}

const CgroupLevels &cgroup_levels() {
  static const CgroupLevels levels = find_cgroup_levels();
  return levels;
}

std::uint64_t limit_value(int version, const std::string &limit) {
  std::uint64_t value = 0;
  if (version == 2 && limit.compare(0, 3, "max") == 0) return kUnlimited;
  if (!parse_number(limit, value)) return kUnlimited;
  if (version == 1 && value >= kV1NoLimit) return kUnlimited;
  return value;
}

std::uint64_t cgroups_room() {
  const CgroupLevels &found = cgroup_levels();
  std::uint64_t room = kUnlimited;
  for (const CgroupLevel &level : found.levels) {
    std::string limit, usage, stat;
    // The root cgroup of v2 has no limit file.
    if (!level.limit.read(limit) || limit_value(found.version, limit) == kUnlimited) continue;
    if (!level.usage.read(usage)) continue;
    level.stat.read(stat);
    room = std::min(room, cgroup_room(found.version, limit, usage, stat));
  }
  return room;
}

std::uint64_t system_room() {
  static const KernelFile file("/proc/meminfo");
  std::string meminfo;
  if (!file.read(meminfo) || meminfo.find("MemAvailable:") == std::string::npos) return kUnlimited;
  return keyed_value(meminfo, "MemAvailable") * 1024;
}

std::uint64_t address_space_room() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  std::string statm;
  std::uint64_t pages = 0;
  if (!read_text("/proc/self/statm", statm) || !parse_number(statm, pages)) return kUnlimited;
  const std::uint64_t size = pages * std::uint64_t(sysconf(_SC_PAGESIZE));
  return limit.rlim_cur > size ? limit.rlim_cur - size : 0;
}

std::uint64_t room_before_claims() {
  return std::min({cgroups_room(), system_room(), address_space_room()});
}

// The room less what claims hold; the caller holds claims_mutex.
std::uint64_t unclaimed_room(std::uint64_t room) { return room > claimed ? room - claimed : 0; }

}  // namespace

std::uint64_t memory_room() {
  std::lock_guard<std::mutex> lock(claims_mutex);
  return unclaimed_room(room_before_claims());
}

namespace {

// Small claims, many a second when many small images are decoded at once,
// may count on the last reading of the kernel's files for a while instead of
// reading them again under the lock, as long as what they took since is well
// within the margin kept beside every claim.
constexpr std::uint64_t kSmallClaim = std::uint64_t{1} << 20;
constexpr std::chrono::microseconds kReadingLifetime{10000};
constexpr std::uint64_t kSmallClaimsPerReading = kMemoryMargin / 4;

struct RoomReading {
  std::chrono::steady_clock::time_point time;
  std::uint64_t room = 0;         // before claims
  std::uint64_t small_taken = 0;  // by small claims since
  bool made = false;
};
RoomReading last_reading;  // guarded by claims_mutex

}  // namespace

bool claim_memory(std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(claims_mutex);
  const auto now = std::chrono::steady_clock::now();
  const bool small = bytes <= kSmallClaim;
  if (!small || !last_reading.made || now - last_reading.time > kReadingLifetime ||
      last_reading.small_taken + bytes > kSmallClaimsPerReading)
    last_reading = {now, room_before_claims(), 0, true};
  if (small) last_reading.small_taken += bytes;
  const std::uint64_t room = unclaimed_room(last_reading.room);
  if (room < bytes || room - bytes < kMemoryMargin) return false;
  claimed += bytes;
  return true;
}

void release_memory(std::uint64_t bytes) {
  std::lock_guard<std::mutex> lock(claims_mutex);
  claimed -= std::min(claimed, bytes);
}

std::uint64_t largest_allocation() {
  std::uint64_t largest = kUnlimited;
  struct sysinfo info;
  if (sysinfo(&info) == 0)
    largest = (std::uint64_t(info.totalram) + info.totalswap) * std::max(info.mem_unit, 1u);
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    largest = std::min<std::uint64_t>(largest, limit.rlim_cur);
  return largest;
}

std::uint64_t pixbuf_bytes(std::uint64_t width, std::uint64_t height, int channels) {
  return (width * std::uint64_t(channels) + 3) / 4 * 4 * height;
}

MemoryCgroup find_memory_cgroup(const std::string &mountinfo, const std::string &cgroups) {
  Hierarchy v1{1, {}, {}}, v2{2, {}, {}};
  // mountinfo: "id parent device root mountpoint options [tags] - type source options".
  for (const std::string &line : split(mountinfo, '\n')) {
    const std::vector<std::string> fields = split(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    const Mount mount{unescape_mount_path(fields[3]), unescape_mount_path(fields[4])};
    if (dash[1] == "cgroup2" && !v2.mount)
      v2.mount = mount;
    else if (dash[1] == "cgroup" && has_word(dash[3], "memory") && !v1.mount)
      v1.mount = mount;
  }

  // /proc/self/cgroup: "id:controllers:path", v2's with id 0 and no controllers.
  for (const std::string &line : split(cgroups, '\n')) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (has_word(controllers, "memory"))
      v1.path = path;
    else if (line.compare(0, first, "0") == 0 && controllers.empty())
      v2.path = path;
  }

  // The v1 memory controller, where the process has one, else v2.
  for (const Hierarchy *hierarchy : {&v1, &v2}) {
    if (!hierarchy->mount || !hierarchy->path) continue;
    const std::string directory = cgroup_directory(*hierarchy->mount, *hierarchy->path);
    if (!directory.empty())
      return MemoryCgroup{hierarchy->version, hierarchy->mount->point, directory};
  }
  return MemoryCgroup{};
}

std::uint64_t cgroup_room(int version, const std::string &limit, const std::string &usage,
                          const std::string &stat) {
  const std::uint64_t limit_bytes = limit_value(version, limit);
  std::uint64_t used = 0;
  if (limit_bytes == kUnlimited || !parse_number(usage, used)) return kUnlimited;
  // File cache in the cgroup is given back before the kernel ends a process.
  const char *prefix = version == 1 ? "total_" : "";
  const std::uint64_t cache = keyed_value(stat, std::string(prefix) + "active_file") +
                              keyed_value(stat, std::string(prefix) + "inactive_file");
  used -= std::min(used, cache);
  return limit_bytes > used ? limit_bytes - used : 0;
}
