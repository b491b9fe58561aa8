#include "fileio/element_path.h"

#include "base/fd_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// Set once openat2 turns out to be missing, so the walk is used from then on.
std::atomic<bool> kernel_lacks_openat2{false};

std::deque<std::string> path_components(const std::string &path) {
  std::deque<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// A symlink of the user's own (or root's) is followed wherever it leads.
bool owned_by_user(uid_t owner) {
  static const uid_t real = getuid(), effective = geteuid();
  return owner == 0 || owner == real || owner == effective;
}

// Whether `path`, taken `depth` directories below a place, names something
// below that place by its words alone: its ".." components never climb
// above it.
bool stays_below(std::size_t depth, const std::string &path) {
  long level = long(depth);
  for (const std::string &component : path_components(path)) {
    if (component == "..")
      level--;
    else if (component != ".")
      level++;
    if (level < 0) return false;
  }
  return true;
}

// The components of an absolute path, or none when it cannot be told
// without following symlinks (a ".." in it).
std::vector<std::string> absolute_components(const std::string &path) {
  std::vector<std::string> components;
  for (const std::string &component : path_components(path)) {
    if (component == "..") return {};
    if (component != ".") components.push_back(component);
  }
  return components;
}

void add_location(Locations &locations, const std::string &absolute) {
  std::vector<std::string> components = absolute_components(absolute);
  if (components.empty() && absolute.find("..") != std::string::npos) return;
  if (std::find(locations.begin(), locations.end(), components) == locations.end())
    locations.push_back(std::move(components));
}

// The directory's absolute names: as given, and its real path.
Locations directory_locations(const char *path) {
  Locations locations;
  if (path[0] == '/') {
    add_location(locations, path);
  } else {
    g_autofree gchar *working = g_get_current_dir();
    add_location(locations, std::string(working) + "/" + path);
  }
  const std::unique_ptr<char, void (*)(void *)> real(realpath(path, nullptr), free);
  if (real) add_location(locations, real.get());
  return locations;
}

// The real path of the directory open at `fd`, as the kernel names it.
Locations opened_locations(int fd) {
  char link[32];
  proc_fd_path(fd, link);
  char path[PATH_MAX];
  const ssize_t length = readlink(link, path, sizeof path);
  Locations locations;
  if (length > 0 && std::size_t(length) < sizeof path && path[0] == '/')
    add_location(locations, std::string(path, length));
  return locations;
}

// A place that the symlinks other users own must stay beneath: the element
// directory, and each place that a link of the user's led to.
struct Base {
  HeldDirectory directory;
  Locations locations;  // the element directory's are its own
};

// One resolution's state.
struct Lookup {
  const ElementDirectory &element_directory;
  BeneathLookup how;
  int links = 0;            // symlinks followed, against the kernel's 40
  std::vector<Base> bases;  // the element directory first
};

HeldDirectory held(UniqueFd fd) {
  const int number = fd.get();
  return HeldDirectory{number, std::move(fd)};
}

// The directory of a base, borrowed: the base keeps it.
HeldDirectory borrowed(const Base &base) { return HeldDirectory{base.directory.get(), UniqueFd()}; }

// Goes where a link of the user's points, as the kernel follows a path
// typed on the command line: `target` from the directory open at `from`.
// The directory reached is a new base; false when there is none.
bool follow_users_link(Lookup &lookup, int from, const std::string &target, std::size_t *base) {
  UniqueFd place(
      openat(from, target.empty() ? "." : target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!place) return false;
  Locations locations = opened_locations(place.get());
  lookup.bases.push_back({held(std::move(place)), std::move(locations)});
  *base = lookup.bases.size() - 1;
  return true;
}

// The base beneath whose location the absolute `target` lies, and the path
// below it. False with EXDEV when it names a place outside every base.
bool beneath_a_base(const Lookup &lookup, const std::string &target, std::size_t *base,
                    std::string *rest) {
  std::vector<std::string> components;
  for (const std::string &component : path_components(target))
    if (component != ".") components.push_back(component);
  for (std::size_t i = 0; i < lookup.bases.size(); i++) {
    const Locations &locations =
        i == 0 ? lookup.element_directory.locations : lookup.bases[i].locations;
    for (const std::vector<std::string> &location : locations) {
      if (location.size() > components.size() ||
          !std::equal(location.begin(), location.end(), components.begin()))
        continue;
      rest->clear();
      for (std::size_t c = location.size(); c < components.size(); c++)
        *rest += (rest->empty() ? "" : "/") + components[c];
      *base = i;
      return true;
    }
  }
  errno = EXDEV;
  return false;
}

// How a lookup goes on at a symlink: in its place, beneath a base (from
// where it lies, or, for an absolute one, from the base it names), or as a
// link of the user's that leads out.
enum class LinkWay { in_place, from_base, users_own, refused };

// The way for a symlink of owner `owner` and target `*target`, met `depth`
// directories below base `*base` (for a relative target, given with the
// path from the base to it). A link that stays beneath by its words goes
// on beneath; the user's own that leads out is followed as it is; another
// user's is followed beneath too, the walk refusing it (EXDEV) where it
// climbs out, and an absolute one outside every base is refused at once.
// For from_base, `*target` becomes the path below the base that `*base`
// becomes.
LinkWay way_of_link(const Lookup &lookup, uid_t owner, std::size_t depth, std::string *target,
                    std::size_t *base) {
  const bool users = owned_by_user(owner);
  if ((*target)[0] != '/')
    return !users || stays_below(depth, *target) ? LinkWay::in_place : LinkWay::users_own;
  std::size_t named = 0;
  std::string rest;
  if (beneath_a_base(lookup, *target, &named, &rest) && (!users || stays_below(0, rest))) {
    *base = named;
    *target = rest;
    return LinkWay::from_base;
  }
  return users ? LinkWay::users_own : LinkWay::refused;
}

// Opens the directory at `path` beneath a base one component at a time,
// never letting the kernel follow a symlink: each one met is read and its
// target walked in its place, or, for a link of the user's that leads out,
// followed to a new base.
HeldDirectory walk_to_directory(Lookup &lookup, std::size_t base, const std::string &path) {
  std::vector<UniqueFd> opened;  // the directories below the base, deepest last
  std::deque<std::string> pending = path_components(path);
  while (!pending.empty()) {
    const std::string component = pending.front();
    pending.pop_front();
    if (component == ".") continue;
    if (component == "..") {
      if (opened.empty()) {
        errno = EXDEV;
        return {};
      }
      opened.pop_back();
      continue;
    }
    const int current = opened.empty() ? lookup.bases[base].directory.get() : opened.back().get();
    UniqueFd entry(openat(current, component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!entry || fstat(entry.get(), &status) != 0) return {};
    if (S_ISLNK(status.st_mode)) {
      std::string target;
      if (!follow_symlink(entry.get(), "", &lookup.links, &target)) return {};
      const LinkWay way = way_of_link(lookup, status.st_uid, opened.size(), &target, &base);
      if (way == LinkWay::refused) return {};
      if (way == LinkWay::users_own) {
        if (!follow_users_link(lookup, current, target, &base)) return {};
        opened.clear();
        continue;
      }
      // An absolute one is walked again from the base it names.
      if (way == LinkWay::from_base) opened.clear();
      std::deque<std::string> spliced = path_components(target);
      pending.insert(pending.begin(), spliced.begin(), spliced.end());
      continue;
    }
    if (!S_ISDIR(status.st_mode)) {
      errno = ENOTDIR;
      return {};
    }
    opened.push_back(std::move(entry));
  }
  if (opened.empty()) return borrowed(lookup.bases[base]);
  return held(std::move(opened.back()));
}

// openat2 with RESOLVE_BENEATH; invalid with errno ENOSYS when the kernel
// (or a sandbox in front of it) does not offer the call.
UniqueFd kernel_open_directory(int root, const std::string &path) {
  struct open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0; attempt < 8; attempt++) {
    const long fd = syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // A rename elsewhere can make the kernel unsure that ".." stayed inside.
    if (errno != EAGAIN) break;
  }
  if (errno == ENOSYS || errno == E2BIG) kernel_lacks_openat2 = true;
  // Sandboxes that do not know the call refuse it with EPERM.
  if (errno == ENOSYS || errno == E2BIG || errno == EPERM) errno = ENOSYS;
  return UniqueFd();
}

HeldDirectory open_directory_beneath(Lookup &lookup, std::size_t base, const std::string &path) {
  if (lookup.how == BeneathLookup::kernel && !kernel_lacks_openat2) {
    UniqueFd opened = kernel_open_directory(lookup.bases[base].directory.get(), path);
    if (opened) return held(std::move(opened));
    // The kernel refuses every absolute symlink on the way and every one
    // that leads out; the walk follows those that may be followed.
    if (errno != ENOSYS && errno != EXDEV) return {};
  }
  return walk_to_directory(lookup, base, path);
}

// The directory at `path` beneath a base: the base itself for an empty
// path; beneath the element directory, opened once and kept.
HeldDirectory open_directory(Lookup &lookup, std::size_t base, const std::string &path) {
  if (path.empty()) return borrowed(lookup.bases[base]);
  OpenedDirectories *kept = base == 0 ? lookup.element_directory.opened.get() : nullptr;
  if (kept) {
    std::lock_guard<std::mutex> lock(kept->mutex);
    const auto found = kept->by_path.find(path);
    if (found != kept->by_path.end()) return HeldDirectory{found->second.get(), UniqueFd()};
  }
  HeldDirectory opened = open_directory_beneath(lookup, base, path);
  if (kept && opened.held) {
    std::lock_guard<std::mutex> lock(kept->mutex);
    if (kept->by_path.size() < OpenedDirectories::kMostOpenedDirectories &&
        kept->by_path.try_emplace(path, std::move(opened.held)).second)
      opened.held = UniqueFd();
  }
  return opened;
}

// Whether the directory open for reading at `fd` holds no entry at all.
bool holds_nothing(int fd) {
  alignas(dirent64) char buffer[4096];
  while (true) {
    const ssize_t size = getdents64(fd, buffer, sizeof buffer);
    if (size <= 0) return size == 0;
    for (ssize_t at = 0; at < size;) {
      const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) return false;
      at += entry->d_reclen;
    }
  }
}

}  // namespace

bool element_name_leaves_directory(const char *name) {
  for (const char *part = name;; part++) {
    const char *end = strchr(part, '/');
    size_t length = end ? static_cast<size_t>(end - part) : strlen(part);
    if (length == 2 && part[0] == '.' && part[1] == '.') return true;
    if (end == nullptr) return false;
    part = end;
  }
}

ElementDirectory open_element_directory(const char *directory) {
  if (directory == nullptr || *directory == '\0') directory = directory ? "." : "./";
  ElementDirectory opened;
  // Opened for reading where it can be, to tell whether it is empty; a
  // directory that may only be searched serves for lookups all the same.
  opened.fd.reset(open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (opened.fd)
    opened.empty_when_opened = holds_nothing(opened.fd.get());
  else if (errno == EACCES)
    opened.fd.reset(open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!opened.fd) {
    opened.error = errno;
    return opened;
  }
  opened.locations = directory_locations(directory);
  opened.opened = std::make_unique<OpenedDirectories>();
  return opened;
}

bool resolve_beneath(const ElementDirectory &directory, const char *name, ElementTarget *target,
                     BeneathLookup how) {
  if (!directory.fd) {
    errno = directory.error;
    return false;
  }
  Lookup lookup{directory, how, 0, {}};
  lookup.bases.push_back({HeldDirectory{directory.fd.get(), UniqueFd()}, {}});
  while (*name == '/') name++;
  std::size_t base = 0;
  std::string path = name;
  while (true) {
    const size_t slash = path.rfind('/');
    const std::string parent_path = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") {
      errno = EISDIR;
      return false;
    }
    HeldDirectory parent = open_directory(lookup, base, parent_path);
    if (parent.get() < 0) return false;

    struct stat status;
    if (fstatat(parent.get(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return false;
      target->exists = false;
    } else if (S_ISLNK(status.st_mode)) {
      std::string link;
      if (!follow_symlink(parent.get(), leaf.c_str(), &lookup.links, &link)) return false;
      // A relative one is looked up again from the base, with the path to it.
      std::string way = link[0] == '/' || parent_path.empty() ? link : parent_path + "/" + link;
      switch (way_of_link(lookup, status.st_uid, 0, &way, &base)) {
        case LinkWay::refused:
          return false;
        case LinkWay::in_place:
        case LinkWay::from_base:
          path = way;
          continue;
        case LinkWay::users_own:
          break;
      }
      // The user's own link that leads out: its directory is a new base, and
      // its last component the entry there.
      const size_t end = link.rfind('/');
      const std::string place = end == std::string::npos ? "" : link.substr(0, end);
      if (!follow_users_link(lookup, parent.get(), end == 0 ? "/" : place, &base)) return false;
      path = end == std::string::npos ? link : link.substr(end + 1);
      continue;
    } else {
      target->exists = true;
      target->status = status;
    }
    // A directory that a link of the user's led to is the lookup's own:
    // the target takes it.
    for (Base &place : lookup.bases)
      if (!parent.held && place.directory.held && place.directory.get() == parent.get())
        parent.held = std::move(place.directory.held);
    target->parent = std::move(parent);
    target->leaf = leaf;
    return true;
  }
}

UniqueFd open_element_file(const ElementDirectory &directory, const char *name,
                           BeneathLookup lookup) {
  ElementTarget target;
  if (!resolve_beneath(directory, name, &target, lookup)) return UniqueFd();
  if (!target.exists) {
    errno = ENOENT;
    return UniqueFd();
  }
  // Tested before opening, and again after, in case the entry was swapped.
  auto refuse_unless_regular = [](mode_t mode) {
    if (S_ISREG(mode)) return false;
    errno = S_ISDIR(mode) ? EISDIR : EINVAL;
    return true;
  };
  if (refuse_unless_regular(target.status.st_mode)) return UniqueFd();
  UniqueFd file(openat(target.parent.get(), target.leaf.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  if (!file || fstat(file.get(), &status) != 0) return UniqueFd();
  if (refuse_unless_regular(status.st_mode)) return UniqueFd();
  return file;
}
