// An image on its way into a file: the picture, how to encode it, and the
// encoded bytes once something needs them in memory.
#pragma once

#include "imageio/glib_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

struct ImageToSave {
  GdkPixbuf *pixbuf;
  const char *type;    // "png", "jpeg"
  char **option_keys;  // null-terminated, or null
  char **option_values;
  GCharPtr bytes;  // the encoded file, once encode_in_memory ran
  gsize size = 0;
  // Above 0: a PNG written by write_png_in_bands (png_bands.h) on that many
  // threads instead of the image library's encoder, at zlib's
  // `png_band_level`; no options.
  unsigned png_band_jobs = 0;
  int png_band_level = 6;
};

// Encodes the image into `bytes`, once; false when the encoder refuses (with
// errno for the banded PNG writer).
bool encode_in_memory(ImageToSave *image);

// Writes the encoded image at the file's current offset: the bytes in
// memory when they are there, else straight from the encoder, a buffer at
// a time. False with errno (EINVAL when the encoder refuses).
bool write_image(ImageToSave *image, int fd);
