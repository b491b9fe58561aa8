/*
 * Moves whole buffers through file descriptors by looping over system calls that may transfer less
 * than asked, and reads symlinks one at a time. The write loops retry interrupted calls
 * themselves, while read_exactly_at leaves that to read_at and adds up the counts. The symlink
 * count lives with the caller, so one counter has to serve a whole lookup.
 */
#include "base/fd_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

// The kernel's own limit on symlinks in one lookup.
constexpr int kMostSymlinks = 40;

}  // namespace

bool write_all(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool write_all_at(int fd, const char *data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t written = pwrite(fd, data, size, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // pwrite leaves the descriptor's own file position alone, so the offset must advance together
    // with the data.
    data += written;
    size -= written;
    offset += written;
  }
  return true;
}

ssize_t read_at(int fd, void *buffer, std::size_t size, off_t offset) {
  while (true) {
    const ssize_t count = pread(fd, buffer, size, offset);
    if (count >= 0 || errno != EINTR) return count;
  }
}

bool read_exactly_at(int fd, void *buffer, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = read_at(fd, static_cast<char *>(buffer) + done, size - done, offset + done);
    if (got <= 0) return false;  // an error, or the file got shorter
    done += got;
  }
  return true;
}

bool follow_symlink(int directory, const char *name, int *links, std::string *target) {
  if (++*links > kMostSymlinks) {
    errno = ELOOP;
    return false;
  }
  char buffer[PATH_MAX];
  const ssize_t length = readlinkat(directory, name, buffer, sizeof buffer);
  if (length < 0) return false;
  // readlinkat cuts a long target short without an error, so a full buffer may hold only part of
  // it.
  if (static_cast<std::size_t>(length) == sizeof buffer) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (length == 0) {
    errno = ENOENT;
    return false;
  }
  target->assign(buffer, length);
  return true;
}

void proc_fd_path(int fd, char (&path)[32]) {
  static const char kPrefix[] = "/proc/self/fd/";
  // Digits are stored lowest first and copied out backwards: 407 is held as 7, 0, 4.
  char digits[12];
  int count = 0;
  do {
    digits[count++] = char('0' + fd % 10);
    fd /= 10;
  } while (fd > 0);
  std::size_t pos = 0;
  for (const char *c = kPrefix; *c; c++) path[pos++] = *c;
  while (count > 0) path[pos++] = digits[--count];
  path[pos] = '\0';
}
