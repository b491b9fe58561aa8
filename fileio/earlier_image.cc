/*
 * Decodes the existing output image on a second thread, then compares it with the new one. The
 * start call records the file's identity and hands its descriptor to the thread; the compare call
 * joins the thread and uses the pixels only if the path still names that same file. Both share one
 * EarlierImage, whose results must not be read before the join.
 */
#include "fileio/earlier_image.h"

#include "base/unique_fd.h"
#include "fileio/unchanged.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

namespace {

// The change time also catches a rewrite that kept the size and put the modification time back.
bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

void start_decoding_earlier_image(EarlierImage *earlier, const char *path, int width, int height) {
  // Only a regular file is opened: opening a device can act.
  struct stat status;
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return;
  // The path may have been swapped since the stat: O_NONBLOCK keeps a FIFO from hanging the open,
  // and fstat checks what was really opened.
  UniqueFd file(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file || fstat(file.get(), &earlier->identity) != 0 || !S_ISREG(earlier->identity.st_mode))
    return;
  try {
    earlier->decoding = std::thread([earlier, width, height, fd = file.release()] {
      const UniqueFd owned(fd);
      errno = 0;
      earlier->pixels =
          decode_comparable_png(owned.get(), earlier->identity.st_size, width, height, true);
      // Null pixels alone count as a changed image; errno, which is per thread and so read here,
      // sets a memory shortage apart as unknown.
      earlier->short_of_memory = !earlier->pixels && errno == ENOMEM;
    });
  } catch (const std::system_error &) {
    // The save compares as it would have without this.
  }
}

EarlierVerdict compare_with_earlier_image(EarlierImage *earlier, const char *path,
                                          GdkPixbuf *image) {
  if (!earlier->decoding.joinable()) return EarlierVerdict::unknown;
  earlier->decoding.join();
  struct stat now;
  if (earlier->short_of_memory || stat(path, &now) != 0 || !same_file(now, earlier->identity))
    return EarlierVerdict::unknown;
  const bool same = earlier->pixels && same_pixels(earlier->pixels.get(), image);
  // Frees the decoded copy early; a second call finds no thread to join and returns unknown.
  earlier->pixels.reset();
  return same ? EarlierVerdict::unchanged : EarlierVerdict::changed;
}
