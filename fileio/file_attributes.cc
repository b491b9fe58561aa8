#include "fileio/file_attributes.h"

#include "base/fd_io.h"
#include "base/unique_fd.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Reads attributes of one file, through its descriptor or its path.
struct AttributeReader {
  int fd = -1;       // when the file is open
  std::string path;  // else; a symlink at its end is not followed
  ssize_t list(char *names, std::size_t size) const {
    return fd >= 0 ? flistxattr(fd, names, size) : llistxattr(path.c_str(), names, size);
  }
  ssize_t get(const std::string &name, char *value, std::size_t size) const {
    return fd >= 0 ? fgetxattr(fd, name.c_str(), value, size)
                   : lgetxattr(path.c_str(), name.c_str(), value, size);
  }
};

// The attribute names of the file, as the NUL-separated list of the kernel.
bool list_names(const AttributeReader &file, std::vector<std::string> *names) {
  std::string list;
  while (true) {
    const ssize_t size = file.list(nullptr, 0);
    if (size < 0) {
      // A file system without attributes gives no names.
      if (errno == ENOTSUP) return true;
      return false;
    }
    if (size == 0) return true;
    list.resize(size);
    const ssize_t got = file.list(list.data(), list.size());
    if (got >= 0) {
      list.resize(got);
      break;
    }
    if (errno != ERANGE) return false;  // grown since it was measured: again
  }
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = list.find('\0', start);
    names->push_back(list.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// The value of one attribute; false with ENODATA when it is gone.
bool read_value(const AttributeReader &file, const std::string &name, std::string *value) {
  while (true) {
    const ssize_t size = file.get(name, nullptr, 0);
    if (size < 0) return false;
    value->resize(size);
    const ssize_t got = file.get(name, value->data(), value->size());
    if (got >= 0) {
      value->resize(got);
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool read_attributes(const AttributeReader &file, FileAttributes *attributes) {
  std::vector<std::string> names;
  if (!list_names(file, &names)) return false;
  for (const std::string &name : names) {
    std::string value;
    if (read_value(file, name, &value))
      attributes->emplace_back(name, value);
    else if (errno != ENODATA)
      return false;
  }
  return true;
}

}  // namespace

bool read_file_attributes(int fd, FileAttributes *attributes) {
  return read_attributes(AttributeReader{fd, {}}, attributes);
}

bool read_file_attributes_at(int directory, const char *name, FileAttributes *attributes) {
  // By the name beneath the directory's descriptor in /proc, which needs
  // no descriptor of the file; where there is no /proc, through one.
  static const bool proc_names_descriptors = access("/proc/self/fd", X_OK) == 0;
  if (proc_names_descriptors) {
    char directory_path[32];
    proc_fd_path(directory, directory_path);
    return read_attributes(AttributeReader{-1, std::string(directory_path) + "/" + name},
                           attributes);
  }
  UniqueFd file(openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  return file && read_file_attributes(file.get(), attributes);
}

bool has_file_attributes(int fd) {
  const ssize_t size = flistxattr(fd, nullptr, 0);
  return size != 0 && !(size < 0 && errno == ENOTSUP);
}

bool give_file_attributes(int fd, const FileAttributes &attributes) {
  FileAttributes present;
  if (!read_file_attributes(fd, &present)) return false;
  auto named = [](const FileAttributes &list, const std::string &name) {
    return std::find_if(list.begin(), list.end(), [&](const auto &a) { return a.first == name; });
  };
  for (const auto &[name, value] : present)
    if (named(attributes, name) == attributes.end() && fremovexattr(fd, name.c_str()) != 0)
      return false;
  for (const auto &[name, value] : attributes) {
    // A label the new file was given already need not be set again, which
    // could take a permission that the process lacks.
    const auto found = named(present, name);
    if (found != present.end() && found->second == value) continue;
    if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}
