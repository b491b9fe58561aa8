// The output image as it is before a run with --compare, decoded on a thread
// of its own while the run makes the new one, so that the save need not
// decode it afterwards, with every job waiting, to tell that it is unchanged.
#pragma once

#include "imageio/glib_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <thread>

struct EarlierImage {
  EarlierImage() = default;
  EarlierImage(const EarlierImage &) = delete;
  EarlierImage &operator=(const EarlierImage &) = delete;
  ~EarlierImage() {
    if (decoding.joinable()) decoding.join();
  }

  std::thread decoding;
  // Once it has ended: the file's identity when it was opened, and its
  // pixels when it could hold the new image (unchanged.h).
  struct stat identity{};
  PixbufPtr pixels;
  bool short_of_memory = false;  // the decoding did not fit beside the run's
};

// Starts decoding the regular file at `path`, the output image named on the
// command line, where the new image will be a width × height RGBA PNG. A
// path that is not a regular file now is left alone; so is everything when
// no thread can be started.
void start_decoding_earlier_image(EarlierImage *earlier, const char *path, int width, int height);

enum class EarlierVerdict {
  unchanged,  // the file is the one decoded, and holds the image's pixels
  changed,    // the file is the one decoded, and holds other pixels or none
  // Nothing was decoded, the decoding was short of memory beside the run's
  // (the save tries again), or the file is no longer the one decoded.
  unknown,
};

// Waits for the decoding, and tells how the file at `path` compares with
// `image`.
EarlierVerdict compare_with_earlier_image(EarlierImage *earlier, const char *path,
                                          GdkPixbuf *image);
