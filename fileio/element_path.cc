#include "fileio/element_path.h"

#include "fileio/fd_io.h"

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
#include <memory>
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

// The path below `directory` that an absolute symlink's target names: what
// follows one of its locations. False with EXDEV when it names a place
// outside the directory.
bool beneath_location(const ElementDirectory &directory, const std::string &target,
                      std::string *rest) {
  std::vector<std::string> components;
  for (const std::string &component : path_components(target))
    if (component != ".") components.push_back(component);
  for (const std::vector<std::string> &location : directory.locations) {
    if (location.size() > components.size() ||
        !std::equal(location.begin(), location.end(), components.begin()))
      continue;
    rest->clear();
    for (std::size_t i = location.size(); i < components.size(); i++)
      *rest += (rest->empty() ? "" : "/") + components[i];
    return true;
  }
  errno = EXDEV;
  return false;
}

// Opens the directory at `path` beneath the directory one component at a
// time, never letting the kernel follow a symlink: each one met is read and
// its target walked in its place. `links` counts the symlinks followed so far.
UniqueFd walk_to_directory(const ElementDirectory &directory, const std::string &path, int *links) {
  const int root = directory.fd.get();
  std::vector<UniqueFd> opened;  // the directories below root, deepest last
  std::deque<std::string> pending = path_components(path);
  while (!pending.empty()) {
    const std::string component = pending.front();
    pending.pop_front();
    if (component == ".") continue;
    if (component == "..") {
      if (opened.empty()) {
        errno = EXDEV;
        return UniqueFd();
      }
      opened.pop_back();
      continue;
    }
    const int current = opened.empty() ? root : opened.back().get();
    UniqueFd entry(openat(current, component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!entry || fstat(entry.get(), &status) != 0) return UniqueFd();
    if (S_ISLNK(status.st_mode)) {
      std::string target;
      if (!follow_symlink(entry.get(), "", links, &target)) return UniqueFd();
      if (target[0] == '/') {
        // Walked again from the directory itself.
        if (!beneath_location(directory, target, &target)) return UniqueFd();
        opened.clear();
      }
      std::deque<std::string> spliced = path_components(target);
      pending.insert(pending.begin(), spliced.begin(), spliced.end());
      continue;
    }
    if (!S_ISDIR(status.st_mode)) {
      errno = ENOTDIR;
      return UniqueFd();
    }
    opened.push_back(std::move(entry));
  }
  return UniqueFd(opened.empty() ? fcntl(root, F_DUPFD_CLOEXEC, 0) : opened.back().release());
}

// openat2 with RESOLVE_BENEATH; invalid with errno ENOSYS when the kernel
// (or a sandbox in front of it) does not offer the call.
UniqueFd kernel_open_directory(int root, const std::string &path) {
  struct open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char *relative = path.empty() ? "." : path.c_str();
  for (int attempt = 0; attempt < 8; attempt++) {
    const long fd = syscall(SYS_openat2, root, relative, &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // A rename elsewhere can make the kernel unsure that ".." stayed inside.
    if (errno != EAGAIN) break;
  }
  if (errno == ENOSYS || errno == E2BIG) kernel_lacks_openat2 = true;
  // Sandboxes that do not know the call refuse it with EPERM.
  if (errno == ENOSYS || errno == E2BIG || errno == EPERM) errno = ENOSYS;
  return UniqueFd();
}

UniqueFd open_directory_beneath(const ElementDirectory &directory, const std::string &path,
                                int *links, BeneathLookup lookup) {
  if (lookup == BeneathLookup::kernel && !kernel_lacks_openat2) {
    UniqueFd opened = kernel_open_directory(directory.fd.get(), path);
    // The kernel refuses every absolute symlink on the way; the walk follows
    // those that stay inside.
    if (opened || (errno != ENOSYS && errno != EXDEV)) return opened;
  }
  return walk_to_directory(directory, path, links);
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

// The directory's absolute names: as given, and its real path.
std::vector<std::vector<std::string>> directory_locations(const char *path) {
  std::vector<std::vector<std::string>> locations;
  auto add = [&](const std::string &absolute) {
    std::vector<std::string> components = absolute_components(absolute);
    if (components.empty() && absolute.find("..") != std::string::npos) return;
    if (std::find(locations.begin(), locations.end(), components) == locations.end())
      locations.push_back(std::move(components));
  };
  if (path[0] == '/') {
    add(path);
  } else {
    g_autofree gchar *working = g_get_current_dir();
    add(std::string(working) + "/" + path);
  }
  const std::unique_ptr<char, void (*)(void *)> real(realpath(path, nullptr), free);
  if (real) add(real.get());
  return locations;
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
  opened.fd.reset(open(directory, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!opened.fd) {
    opened.error = errno;
    return opened;
  }
  opened.locations = directory_locations(directory);
  return opened;
}

bool resolve_beneath(const ElementDirectory &directory, const char *name, ElementTarget *target,
                     BeneathLookup lookup) {
  if (!directory.fd) {
    errno = directory.error;
    return false;
  }
  while (*name == '/') name++;
  std::string path = name;
  int links = 0;
  while (true) {
    const size_t slash = path.rfind('/');
    const std::string parent_path = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") {
      errno = EISDIR;
      return false;
    }
    UniqueFd parent = open_directory_beneath(directory, parent_path, &links, lookup);
    if (!parent) return false;

    struct stat status;
    if (fstatat(parent.get(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return false;
      target->exists = false;
    } else if (S_ISLNK(status.st_mode)) {
      std::string link;
      if (!follow_symlink(parent.get(), leaf.c_str(), &links, &link)) return false;
      if (link[0] == '/') {
        if (!beneath_location(directory, link, &path)) return false;
      } else {
        path = parent_path.empty() ? link : parent_path + "/" + link;
      }
      continue;
    } else {
      target->exists = true;
      target->status = status;
    }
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
