#include "fileio/file_attributes.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>

namespace {

// The attribute names of the file, as the NUL-separated list of the kernel.
bool list_names(int fd, std::vector<std::string> *names) {
  std::string list;
  while (true) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) {
      // A file system without attributes gives no names.
      if (errno == ENOTSUP) return true;
      return false;
    }
    list.resize(size);
    const ssize_t got = flistxattr(fd, list.data(), list.size());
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
bool read_value(int fd, const std::string &name, std::string *value) {
  while (true) {
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value->resize(size);
    const ssize_t got = fgetxattr(fd, name.c_str(), value->data(), value->size());
    if (got >= 0) {
      value->resize(got);
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

}  // namespace

bool read_file_attributes(int fd, FileAttributes *attributes) {
  std::vector<std::string> names;
  if (!list_names(fd, &names)) return false;
  for (const std::string &name : names) {
    std::string value;
    if (read_value(fd, name, &value))
      attributes->emplace_back(name, value);
    else if (errno != ENODATA)
      return false;
  }
  return true;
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
