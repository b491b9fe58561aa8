#include "fileio/save.h"

#include "base/fd_io.h"
#include "fileio/file_attributes.h"
#include "fileio/in_place.h"
#include "fileio/interrupt_guard.h"
#include "fileio/unchanged.h"
#include "imageio/encoded_image.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask, as for any new file
constexpr mode_t kModeBits = 07777;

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
// old one, and no attribute that the old one lacks (as a default ACL of the
// directory gives one); false when it cannot have them all. Changes only
// what differs, and looks again only after a change.
bool give_identity(int file, const struct stat &old, const FileAttributes &attributes) {
  struct stat made;
  if (fstat(file, &made) != 0) return false;
  const bool owner = made.st_uid != old.st_uid || made.st_gid != old.st_gid;
  if (owner && fchown(file, old.st_uid, old.st_gid) != 0) return false;
  // After the owner, which clears the set-ID bits; the ACL after the mode,
  // whose group bits it holds.
  const bool mode = owner || (made.st_mode & kModeBits) != (old.st_mode & kModeBits);
  if (mode && fchmod(file, old.st_mode & kModeBits) != 0) return false;
  const bool given = !attributes.empty() || has_file_attributes(file);
  if (given && !give_file_attributes(file, attributes)) return false;
  if (!owner && !mode && !given) return true;
  return fstat(file, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid &&
         (made.st_mode & kModeBits) == (old.st_mode & kModeBits);
}

// Puts the new file at `hidden` in place of the old one at `name`. By an
// exchange of the two names, after which the old file is removed: ext4
// writes a file renamed over another out at once (auto_da_alloc), which
// made a run over 20 000 pieces of its own take 2.9 times as long as one
// into a fresh folder; an exchange costs no more than a removal. Where the
// file system exchanges no names (NFS, many FUSE file systems) or the old
// name is gone, a plain rename. A removal that fails leaves the old image
// under the hidden name.
bool put_in_place(int directory, const char *hidden, const char *name) {
  if (renameat2(directory, hidden, directory, name, RENAME_EXCHANGE) == 0) {
    const int removed = unlinkat(directory, hidden, 0);
    static_cast<void>(removed);
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOENT) return false;
  return renameat(directory, hidden, directory, name) == 0;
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
        put_in_place(directory, hidden.c_str(), name))
      return Replacement::done;
    const int error = errno;
    unlinkat(directory, hidden.c_str(), 0);
    if (!identity) return Replacement::keeps_no_identity;
    return failed_rename(error);
  }
  return Replacement::failed;
}

// Whether the file may be written, as opening it to write it tells (root
// writes a 0444 file): the owner may write a file of mode u+w, and the
// kernel tells the rest.
bool may_write(int directory, const char *name, const struct stat &status) {
  static const uid_t user = geteuid();
  if (status.st_uid == user && (status.st_mode & S_IWUSR)) return true;
  return faccessat(directory, name, W_OK, AT_EACCESS) == 0;
}

// Replaces the regular file `name` in `directory`, of lstat `old`, by a new
// one of the same owner, group, mode and extended attributes, linked in
// beside it and put in its place. Write permission counts as it does for
// opening the file to write it.
Replacement replace_by_rename(int directory, const char *name, const struct stat &old,
                              ImageToSave *image) {
  if (!may_write(directory, name, old)) return Replacement::failed;
  FileAttributes attributes;
  if (!read_file_attributes_at(directory, name, &attributes)) return Replacement::keeps_no_identity;
  // Made with the old mode, which the umask leaves as it is more often
  // than not.
  UniqueFd file = open_unnamed(directory, old.st_mode & 0777);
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
    if (put_in_place(directory, hidden.c_str(), name)) return Replacement::done;
    const int error = errno;
    unlinkat(directory, hidden.c_str(), 0);
    return failed_rename(error);
  }
  return Replacement::failed;
}

constexpr int kOpenExistingFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Whether the entry `name` in `directory` is a regular file that holds the
// image already.
bool holds_image_already(int directory, const char *name, ImageToSave *image) {
  UniqueFd reader(openat(directory, name, O_RDONLY | kOpenExistingFlags));
  struct stat now;
  return reader && fstat(reader.get(), &now) == 0 && S_ISREG(now.st_mode) &&
         file_holds_image(reader.get(), now.st_size, image);
}

// Saves over the existing entry `name` in `directory`, whose lstat is
// `status`; only a regular file can be saved over.
bool save_over_file(int directory, const char *name, const struct stat &status, ImageToSave *image,
                    SaveMode mode) {
  if (!S_ISREG(status.st_mode)) return fail_with(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  if (mode == SaveMode::keep_unchanged && holds_image_already(directory, name, image)) return true;
  if (status.st_nlink == 1) {
    switch (replace_by_rename(directory, name, status, image)) {
      case Replacement::done:
        return true;
      case Replacement::failed:
        return false;
      case Replacement::keeps_no_identity:
        break;
    }
  }
  UniqueFd writer(openat(directory, name, O_WRONLY | kOpenExistingFlags));
  struct stat now;
  if (!writer || fstat(writer.get(), &now) != 0) return false;
  if (!S_ISREG(now.st_mode)) return fail_with(EINVAL);
  return write_in_place(writer.get(), directory, image);
}

// Saves at `name` in `directory`; `found`, when given, is what a lookup
// found there just before, which need not be looked up again.
bool save_in_directory(int directory, const char *name, ImageToSave *image, SaveMode mode,
                       const ElementTarget *found = nullptr) {
  // A second round when another save made the file between the look and
  // the link: the later save then replaces it.
  for (int round = 0; round < 2; round++) {
    struct stat status;
    const bool exists = round == 0 && found
                            ? found->exists
                            : fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists)
      return save_over_file(directory, name, round == 0 && found ? found->status : status, image,
                            mode);
    if (!(round == 0 && found) && errno != ENOENT) return false;
    if (create_file(directory, name, image)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// A name that a directory holds itself, with no directory on the way.
bool is_plain_name(const char *name) {
  return *name != '\0' && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
         strcmp(name, "..") != 0;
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

bool save_png_in_bands(GdkPixbuf *pixbuf, const char *path, unsigned jobs, SaveMode mode,
                       int level) {
  ImageToSave image{pixbuf, "png", nullptr, nullptr, nullptr};
  image.png_band_jobs = std::max(jobs, 1u);
  image.png_band_level = level;
  return save_to_command_line_path(image, path, mode);
}

bool save_pixbuf_beneath(const ElementDirectory &directory, const char *name, GdkPixbuf *pixbuf,
                         const char *type, char **option_keys, char **option_values,
                         SaveMode mode) {
  ImageToSave image{pixbuf, type, option_keys, option_values, nullptr};
  return save_image_beneath(directory, name, &image, mode);
}

bool save_image_beneath(const ElementDirectory &directory, const char *name, ImageToSave *image,
                        SaveMode mode) {
  install_interrupt_handlers();
  // In a directory that held nothing when it was opened, a name exists only
  // when something made it since (an earlier piece of the same name, another
  // program): the new file is linked in without a look first, and the link
  // tells such a name (EEXIST), which is then saved over as any file is.
  const char *plain = name;
  while (*plain == '/') plain++;
  if (directory.fd && directory.empty_when_opened && is_plain_name(plain)) {
    if (create_file(directory.fd.get(), plain, image)) return true;
    if (errno != EEXIST) return false;
  }
  ElementTarget target;
  if (!resolve_beneath(directory, name, &target)) return false;
  return save_in_directory(target.parent.get(), target.leaf.c_str(), image, mode, &target);
}

bool image_beneath_unchanged(const ElementDirectory &directory, const char *name,
                             ImageToSave *image) {
  ElementTarget target;
  return resolve_beneath(directory, name, &target) && target.exists &&
         S_ISREG(target.status.st_mode) &&
         holds_image_already(target.parent.get(), target.leaf.c_str(), image);
}
