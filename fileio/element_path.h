// Where an element's file lives: the element's name, used as a path beneath
// a directory (subdirectories allowed, but never a way out of it, whatever
// symlinks the tree holds).
//
// Every function here works on a directory descriptor that the caller holds
// and keeps no state of its own, so pieces can be resolved on any thread.
#pragma once

#include "fileio/unique_fd.h"

#include <sys/stat.h>

#include <string>
#include <vector>

// True when the name has a ".." component, which would reach outside the
// directory that it is joined to.
bool element_name_leaves_directory(const char *name);

// The directory that element names are resolved beneath: `directory`, "./"
// when null, the working directory when empty.
struct ElementDirectory {
  UniqueFd fd;    // opened for lookups only
  int error = 0;  // errno of the open, when it failed
  // Its absolute names, each as path components: the path as given, made
  // absolute, and the real path with every symlink on the way resolved. An
  // absolute symlink that starts with one of them stays beneath it.
  std::vector<std::vector<std::string>> locations;
};
ElementDirectory open_element_directory(const char *directory);

// How directories on the way are opened: by the kernel (openat2 with
// RESOLVE_BENEATH) where it has that call, else by a walk that opens one
// component at a time with O_NOFOLLOW and follows each symlink itself.
// The two give the same results; tests run both.
enum class BeneathLookup { kernel, walk };

// An entry beneath an element directory, after every symlink on the way and
// at the end was followed.
struct ElementTarget {
  UniqueFd parent;      // the directory that holds the entry
  std::string leaf;     // the entry's name in it
  bool exists = false;  // whether the entry exists; `status` is its lstat
  struct stat status{};
};

// Resolves `name` (leading slashes ignored) beneath `directory`. Symlinks
// are followed, the last one too, as long as they stay beneath it: a
// relative one from where it lies, an absolute one that names a place
// beneath one of the directory's locations from the directory itself. False
// with errno: EXDEV when a symlink would lead out (an absolute one to
// anywhere else), ELOOP after 40 symlinks, ENOENT or ENOTDIR when a
// directory on the way is missing, EISDIR when the name ends in a directory
// ("", ".", "/").
bool resolve_beneath(const ElementDirectory &directory, const char *name, ElementTarget *target,
                     BeneathLookup lookup = BeneathLookup::kernel);

// Opens the regular file at `name` beneath `directory` for reading. Never
// opens anything else, so a FIFO or a device there cannot block or act.
// Invalid with errno: ENOENT or ENOTDIR when there is no such entry, EISDIR
// or EINVAL when it is not a regular file, else as resolve_beneath.
UniqueFd open_element_file(const ElementDirectory &directory, const char *name,
                           BeneathLookup lookup = BeneathLookup::kernel);
