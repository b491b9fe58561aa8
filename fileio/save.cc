#include "fileio/save.h"

#include "fileio/encoded_image.h"
#include "fileio/fd_io.h"
#include "fileio/file_attributes.h"
#include "fileio/in_place.h"
#include "fileio/interrupt_guard.h"
#include "fileio/unchanged.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask, as for any new file
constexpr mode_t kModeBits = 07777;

// The name of the file descriptor in /proc, written without the C library
// so that it can run in an InterruptGuard.
void proc_fd_path(int fd, char (&path)[32]) {
  static const char kPrefix[] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  do {
    digits[count++] = char('0' + fd % 10);
    fd /= 10;
  } while (fd > 0);
  size_t pos = 0;
  for (const char *c = kPrefix; *c; c++) path[pos++] = *c;
  while (count > 0) path[pos++] = digits[--count];
  path[pos] = '\0';
}

UniqueFd open_unnamed(int directory, mode_t mode) {
  return UniqueFd(openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
}

// Gives an unnamed file a name. Kernels before 6.10 let only privileged
// callers link by AT_EMPTY_PATH; the file's name in /proc serves the rest.
bool link_unnamed(int file, int directory, const char *name) {
  if (linkat(file, "", directory, name, AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT && errno != EPERM) return false;
  char path[32];
  proc_fd_path(file, path);
  return linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW) == 0;
}

// Neither way of linking works here (no privilege, no /proc).
bool cannot_link(int error) { return error == ENOENT || error == EPERM; }

std::string hidden_name() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".layout-";
  for (int i = 0; i < 6; i++) name += kLetters[g_random_int_range(0, sizeof kLetters - 1)];
  return name;
}

bool fail_with(int error) {
  errno = error;
  return false;
}

// A new file written from memory under its own name, for where unnamed
// files cannot be made or linked. A failed write removes it again.
bool create_named(int directory, const char *name, ImageToSave *image) {
  if (!encode_in_memory(image)) return fail_with(EINVAL);
  InterruptGuard guard;
  UniqueFd file(
      openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
  if (!file) return false;
  if (write_all(file.get(), image->bytes.get(), image->size)) return true;
  const int error = errno;
  unlinkat(directory, name, 0);
  return fail_with(error);
}

bool create_file(int directory, const char *name, ImageToSave *image) {
  UniqueFd file = open_unnamed(directory, kNewFileMode);
  if (!file) {
    // EOPNOTSUPP: a file system without unnamed files; EISDIR: a kernel
    // that predates them.
    if (errno == EOPNOTSUPP || errno == EISDIR) return create_named(directory, name, image);
    return false;
  }
  if (!write_image(image, file.get())) return false;
  // One system call: the name appears with the whole file, or not at all.
  if (link_unnamed(file.get(), directory, name)) return true;
  if (cannot_link(errno)) return create_named(directory, name, image);
  return false;
}

enum class Replacement { done, failed, keeps_no_identity };

// Gives a new file the owner, group, mode and extended attributes of the
// old one; false when it cannot have them all.
bool give_identity(int file, const struct stat &old, const FileAttributes &attributes) {
  struct stat made;
  if (fstat(file, &made) != 0) return false;
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      fchown(file, old.st_uid, old.st_gid) != 0)
    return false;
  // After the owner, which clears the set-ID bits; the ACL after the mode,
  // whose group bits it holds.
  return fchmod(file, old.st_mode & kModeBits) == 0 && give_file_attributes(file, attributes) &&
         fstat(file, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid &&
         (made.st_mode & kModeBits) == (old.st_mode & kModeBits);
}

// A failed rename: a sticky directory lets only the owner replace a file, a
// name that is a mount's target (a bind mount) cannot be renamed over
// (EBUSY), and some file systems rename no file over another (EXDEV). Such
// a file is written in place instead.
Replacement failed_rename(int error) {
  errno = error;
  return error == EPERM || error == EACCES || error == EBUSY || error == EXDEV
             ? Replacement::keeps_no_identity
             : Replacement::failed;
}

// Where the file system has no unnamed files: the new image, encoded in
// memory, goes into a new file of a hidden name beside the old one, which
// a failed write (a full disk) removes again, and is renamed over it.
Replacement replace_by_named_file(int directory, const char *name, const struct stat &old,
                                  const FileAttributes &attributes, ImageToSave *image) {
  if (!encode_in_memory(image)) {
    errno = EINVAL;
    return Replacement::failed;
  }
  for (int attempt = 0; attempt < 100; attempt++) {
    const std::string hidden = hidden_name();
    InterruptGuard guard;
    UniqueFd file(openat(directory, hidden.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) {
      if (errno == EEXIST) continue;
      return Replacement::keeps_no_identity;
    }
    const bool identity = give_identity(file.get(), old, attributes);
    if (identity && write_all(file.get(), image->bytes.get(), image->size) &&
        renameat(directory, hidden.c_str(), directory, name) == 0)
      return Replacement::done;
    const int error = errno;
    unlinkat(directory, hidden.c_str(), 0);
    if (!identity) return Replacement::keeps_no_identity;
    return failed_rename(error);
  }
  return Replacement::failed;
}

// Replaces the file open at `old_file` by a new one of the same owner,
// group, mode and extended attributes, linked in beside it and renamed over
// it.
Replacement replace_by_rename(int directory, const char *name, int old_file, const struct stat &old,
                              ImageToSave *image) {
  FileAttributes attributes;
  if (!read_file_attributes(old_file, &attributes)) return Replacement::keeps_no_identity;
  UniqueFd file = open_unnamed(directory, 0600);
  if (!file) {
    if (errno == EOPNOTSUPP || errno == EISDIR)
      return replace_by_named_file(directory, name, old, attributes, image);
    return Replacement::keeps_no_identity;
  }
  if (!give_identity(file.get(), old, attributes)) return Replacement::keeps_no_identity;
  if (!write_image(image, file.get())) return Replacement::failed;

  for (int attempt = 0; attempt < 100; attempt++) {
    const std::string hidden = hidden_name();
    InterruptGuard guard;
    if (!link_unnamed(file.get(), directory, hidden.c_str())) {
      if (errno == EEXIST) continue;
      if (cannot_link(errno)) {
        // Given up here, the image is written again into a named file.
        return replace_by_named_file(directory, name, old, attributes, image);
      }
      return Replacement::failed;
    }
    if (renameat(directory, hidden.c_str(), directory, name) == 0) return Replacement::done;
    const int error = errno;
    unlinkat(directory, hidden.c_str(), 0);
    return failed_rename(error);
  }
  return Replacement::failed;
}

// Saves over the existing entry `name` in `directory`, whose lstat is
// `status`; only a regular file can be saved over.
bool save_over_file(int directory, const char *name, const struct stat &status, ImageToSave *image,
                    SaveMode mode) {
  if (!S_ISREG(status.st_mode)) return fail_with(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (mode == SaveMode::keep_unchanged) {
    UniqueFd reader(openat(directory, name, O_RDONLY | flags));
    struct stat now;
    if (reader && fstat(reader.get(), &now) == 0 && S_ISREG(now.st_mode) &&
        file_holds_image(reader.get(), now.st_size, image))
      return true;
  }
  UniqueFd writer(openat(directory, name, O_WRONLY | flags));
  struct stat now;
  if (!writer || fstat(writer.get(), &now) != 0) return false;
  if (!S_ISREG(now.st_mode)) return fail_with(EINVAL);
  if (now.st_nlink == 1) {
    switch (replace_by_rename(directory, name, writer.get(), now, image)) {
      case Replacement::done:
        return true;
      case Replacement::failed:
        return false;
      case Replacement::keeps_no_identity:
        break;
    }
  }
  return write_in_place(writer.get(), directory, image);
}

bool save_in_directory(int directory, const char *name, ImageToSave *image, SaveMode mode) {
  // A second round when another save made the file between the look and
  // the link: the later save then replaces it.
  for (int round = 0; round < 2; round++) {
    struct stat status;
    if (fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
      return save_over_file(directory, name, status, image, mode);
    if (errno != ENOENT) return false;
    if (create_file(directory, name, image)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Where a path given on the command line leads: its last component after
// every symlink that ends it was followed (the kernel follows those on the
// way), as a directory to work in and a name there.
struct CommandLineTarget {
  UniqueFd directory;
  std::string name;
};

bool locate_command_line_target(const char *path, CommandLineTarget *target) {
  std::string located = path;
  int links = 0;
  while (true) {
    struct stat status;
    if (lstat(located.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    std::string link;
    if (!follow_symlink(AT_FDCWD, located.c_str(), &links, &link)) return false;
    const size_t slash = located.rfind('/');
    located =
        link[0] == '/' || slash == std::string::npos ? link : located.substr(0, slash + 1) + link;
  }
  const size_t slash = located.rfind('/');
  const std::string name = slash == std::string::npos ? located : located.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return fail_with(EISDIR);
  const std::string directory = slash == std::string::npos ? "." : located.substr(0, slash + 1);
  target->directory.reset(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  target->name = name;
  return bool(target->directory);
}

bool stream_to(const char *path, ImageToSave *image) {
  UniqueFd output(open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC));
  return output && write_image(image, output.get());
}

// Saves to the output image named on the command line (save_pixbuf).
bool save_to_command_line_path(ImageToSave &image, const char *path, SaveMode mode) {
  install_interrupt_handlers();
  struct stat status;
  if (stat(path, &status) != 0) {
    if (errno != ENOENT) return false;
    CommandLineTarget target;
    return locate_command_line_target(path, &target) &&
           save_in_directory(target.directory.get(), target.name.c_str(), &image, mode);
  }
  if (S_ISDIR(status.st_mode)) return fail_with(EISDIR);
  if (!S_ISREG(status.st_mode)) return stream_to(path, &image);

  // A regular file is saved over where its name is. A magic link of /proc
  // (/dev/stdout on a file) may name no path to it: such a file is written
  // in place through the link.
  CommandLineTarget target;
  struct stat named;
  if (locate_command_line_target(path, &target) &&
      fstatat(target.directory.get(), target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == status.st_dev && named.st_ino == status.st_ino)
    return save_over_file(target.directory.get(), target.name.c_str(), named, &image, mode);
  UniqueFd writer(open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC));
  struct stat now;
  if (!writer || fstat(writer.get(), &now) != 0) return false;
  if (!S_ISREG(now.st_mode)) return write_image(&image, writer.get());
  return write_in_place(writer.get(), -1, &image);
}

}  // namespace

bool save_pixbuf(GdkPixbuf *pixbuf, const char *path, const char *type, char **option_keys,
                 char **option_values, SaveMode mode) {
  ImageToSave image{pixbuf, type, option_keys, option_values, nullptr};
  return save_to_command_line_path(image, path, mode);
}

bool save_png_in_bands(GdkPixbuf *pixbuf, const char *path, unsigned jobs, SaveMode mode) {
  ImageToSave image{pixbuf, "png", nullptr, nullptr, nullptr};
  image.png_band_jobs = std::max(jobs, 1u);
  return save_to_command_line_path(image, path, mode);
}

bool save_pixbuf_beneath(const ElementDirectory &directory, const char *name, GdkPixbuf *pixbuf,
                         const char *type, char **option_keys, char **option_values,
                         SaveMode mode) {
  install_interrupt_handlers();
  ElementTarget target;
  if (!resolve_beneath(directory, name, &target)) return false;
  ImageToSave image{pixbuf, type, option_keys, option_values, nullptr};
  return save_in_directory(target.parent.get(), target.leaf.c_str(), &image, mode);
}
