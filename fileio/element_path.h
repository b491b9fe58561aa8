// Where an element's file lives: the element's name, used as a path beneath
// a directory (subdirectories allowed, but never a way out of it of the
// template's making).
//
// What the template names stays beneath the directory: a name with a ".."
// component is refused, and a name is taken beneath the directory even when
// it starts with a slash. The symlinks that the tree holds are followed as
// their owners meant them: one that the user running the program (or root)
// owns is the user's own choice, as a path typed on the command line is,
// and leads wherever it points (out/icons -> /srv/theme/icons: pieces kept
// on another disk; a checkout's links are the user's too). A symlink that
// someone else owns is followed only while it stays beneath the directory,
// or beneath the place that a link of the user's led to: another user who
// can write somewhere in the tree can never point a piece at the user's
// other files.
//
// Every function here works on a directory descriptor that the caller holds.
// Its state, the subdirectories opened so far, is shared behind a lock, so
// pieces can be resolved on any thread.
#pragma once

#include "base/unique_fd.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// True when the name has a ".." component, which would reach outside the
// directory that it is joined to.
bool element_name_leaves_directory(const char *name);

// A place's absolute names, each as path components; an absolute symlink
// that starts with one of them stays beneath the place.
using Locations = std::vector<std::vector<std::string>>;

// The subdirectories of an element directory opened so far, by their path
// beneath it, each kept open as long as the element directory is. At most
// kMostOpenedDirectories, so that a template of folders without end does
// not take every descriptor.
struct OpenedDirectories {
  static constexpr std::size_t kMostOpenedDirectories = 64;
  std::mutex mutex;
  std::map<std::string, UniqueFd> by_path;  // guarded by mutex
};

// The directory that element names are resolved beneath: `directory`, "./"
// when null, the working directory when empty.
struct ElementDirectory {
  UniqueFd fd;    // opened for lookups
  int error = 0;  // errno of the open, when it failed
  // Its absolute names: the path as given, made absolute, and the real path
  // with every symlink on the way resolved.
  Locations locations;
  // Whether it held no entry at all when it was opened (a folder that this
  // run made, or an empty one): a name in it exists only when something
  // made it since, which the link of a new file into it tells (EEXIST).
  bool empty_when_opened = false;
  // Its subdirectories opened so far, so that each is opened once for all
  // the pieces in it.
  std::unique_ptr<OpenedDirectories> opened;
};
ElementDirectory open_element_directory(const char *directory);

// How directories on the way are opened: by the kernel (openat2 with
// RESOLVE_BENEATH) where it has that call and the way stays beneath, else
// by a walk that opens one component at a time with O_NOFOLLOW and follows
// each symlink itself. The two give the same results; tests run both.
enum class BeneathLookup { kernel, walk };

// A directory that an entry lies in: one that the element directory keeps
// open (for as long as it lives), or one opened for one lookup, held here.
struct HeldDirectory {
  int get() const { return fd; }
  int fd = -1;
  UniqueFd held;  // when opened for this one
};

// An entry beneath an element directory, after every symlink on the way and
// at the end was followed.
struct ElementTarget {
  HeldDirectory parent;  // the directory that holds the entry
  std::string leaf;      // the entry's name in it
  bool exists = false;   // whether the entry exists; `status` is its lstat
  struct stat status{};
};

// Resolves `name` (leading slashes ignored) beneath `directory`, following
// its symlinks, the last one too, as the comment above says. False with
// errno: EXDEV when a symlink that someone else owns would lead out, ELOOP
// after 40 symlinks, ENOENT or ENOTDIR when a directory on the way is
// missing, EISDIR when the name (or a link of the user's) ends in a
// directory ("", ".", "/").
bool resolve_beneath(const ElementDirectory &directory, const char *name, ElementTarget *target,
                     BeneathLookup lookup = BeneathLookup::kernel);

// Opens the regular file at `name` beneath `directory` for reading. Never
// opens anything else, so a FIFO or a device there cannot block or act.
// Invalid with errno: ENOENT or ENOTDIR when there is no such entry, EISDIR
// or EINVAL when it is not a regular file, else as resolve_beneath.
UniqueFd open_element_file(const ElementDirectory &directory, const char *name,
                           BeneathLookup lookup = BeneathLookup::kernel);
