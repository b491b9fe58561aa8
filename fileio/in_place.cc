#include "fileio/in_place.h"

#include "base/fd_io.h"
#include "base/unique_fd.h"
#include "fileio/interrupt_guard.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

// The encoded image on its way over the file: in memory, or in an unnamed
// file of its own.
struct Encoded {
  const char *bytes = nullptr;  // when in memory
  UniqueFd spool;               // else
  off_t size = 0;
};

constexpr std::size_t kCopyBuffer = std::size_t{1} << 20;

UniqueFd open_spool(int directory) {
  UniqueFd spool;
  if (directory >= 0) spool.reset(openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!spool) spool.reset(open(g_get_tmp_dir(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  return spool;
}

bool encode(ImageToSave *image, int directory, Encoded *encoded) {
  if (!image->bytes) {
    encoded->spool = open_spool(directory);
    if (encoded->spool) {
      if (!write_image(image, encoded->spool.get())) return false;
      encoded->size = lseek(encoded->spool.get(), 0, SEEK_CUR);
      return encoded->size >= 0;
    }
    if (!encode_in_memory(image)) {
      errno = EINVAL;
      return false;
    }
  }
  encoded->bytes = image->bytes.get();
  encoded->size = static_cast<off_t>(image->size);
  return true;
}

// Writes `count` bytes of the encoded image from `from` into `file` at the
// same offset, through `buffer` when they are in the spool.
bool copy_part(const Encoded &encoded, off_t from, off_t count, int file, std::string &buffer) {
  if (encoded.bytes) return write_all_at(file, encoded.bytes + from, count, from);
  for (off_t at = from; at < from + count;) {
    const std::size_t wanted = std::min<off_t>(buffer.size(), from + count - at);
    const ssize_t got = read_at(encoded.spool.get(), buffer.data(), wanted, at);
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the spool got shorter
      return false;
    }
    if (!write_all_at(file, buffer.data(), got, at)) return false;
    at += got;
  }
  return true;
}

bool fail_with(int error) {
  errno = error;
  return false;
}

// Takes the room that writing the image over the file in place needs,
// before anything of the old file is changed. Where the file system cannot
// reserve room (most FUSE file systems), the room is taken by writes that
// leave the old contents as they are: zeros into the holes that the new
// image will cover, and the part of the new image beyond the old end.
bool reserve_room(int file, const Encoded &encoded, std::string &buffer) {
  const off_t size = encoded.size;
  if (fallocate(file, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  struct stat now;
  if (fstat(file, &now) != 0) return false;
  const off_t old_size = now.st_size;
  static const char kZeros[4096] = {};
  for (off_t hole = lseek(file, 0, SEEK_HOLE); hole >= 0 && hole < std::min(old_size, size);) {
    off_t data = lseek(file, hole, SEEK_DATA);
    if (data < 0) data = old_size;  // ENXIO: a hole to the end
    const off_t end = std::min({data, old_size, size});
    for (off_t at = hole; at < end; at += sizeof kZeros)
      if (!write_all_at(file, kZeros, std::min<off_t>(sizeof kZeros, end - at), at)) return false;
    hole = lseek(file, end, SEEK_HOLE);
  }
  if (size <= old_size) return true;
  if (copy_part(encoded, old_size, size - old_size, file, buffer)) return true;
  const int error = errno;
  // Back to the old length; the old image ends where it did either way.
  const int cut = ftruncate(file, old_size);
  static_cast<void>(cut);
  return fail_with(error);
}

}  // namespace

bool write_in_place(int file, int directory, ImageToSave *image) {
  Encoded encoded;
  if (!encode(image, directory, &encoded)) return false;
  std::string buffer(encoded.bytes ? 0 : kCopyBuffer, '\0');
  // An exclusive lock keeps two runs that write the same file from mixing
  // their bytes; a file system without locks is written all the same.
  while (flock(file, LOCK_EX) != 0 && errno == EINTR) {
  }
  InterruptGuard guard;
  return reserve_room(file, encoded, buffer) && copy_part(encoded, 0, encoded.size, file, buffer) &&
         ftruncate(file, encoded.size) == 0;
}
