// Whether a file already holds what saving an image would put there, so
// that the save can leave it alone (same inode, same modification time).
// The test reads a bounded amount: the file's size and header are compared
// before anything is decoded, and the decoding claims its memory first.
#pragma once

#include "imageio/encoded_image.h"

#include <sys/types.h>

#include <cstdint>

// True when the regular file open at `fd`, `size` bytes long, holds what
// saving `image` would write:
// - "png": a PNG of the image's width and height, 8 bits per sample and its
//   colour type (RGB or RGBA), with no chunks beyond those that the image
//   library writes (IHDR, sBIT of 8 bits, IDAT, IEND), so nothing else
//   changes how it shows, each chunk's CRC right (a file that other readers
//   refuse is no copy of the image), whose decoded pixels equal the
//   image's, byte for byte in every channel. PNG is lossless: a new file would decode to these
//   very pixels; only its compressed bytes could differ. A file larger than
//   largest_png_file, or whose pixels do not fit the memory there is to
//   decode them (memory.h), counts as different.
// - any other type (JPEG is lossy, so no decoded pixels can tell): the very
//   bytes that the encoder gives now, which it gives the same every time.
// Anything unreadable or unexpected counts as different.
bool file_holds_image(int fd, off_t size, ImageToSave *image);

// The image in the PNG file open at `fd`, `size` bytes long, when it could
// hold a width × height image with or without `alpha` as file_holds_image
// tells before it decodes (its size, header and chunks), decoded; else, and
// when the decoding does not fit the memory there is, null.
PixbufPtr decode_comparable_png(int fd, off_t size, int width, int height, bool alpha);

// Whether two images have the same size, channels and pixels, byte for byte.
bool same_pixels(GdkPixbuf *a, GdkPixbuf *b);

// The most bytes a PNG file of width × height pixels with `channels`
// samples each can take as the image library writes it (8 bits a sample,
// IDAT chunks of 256 bytes or more), however it compresses.
std::uint64_t largest_png_file(std::uint64_t width, std::uint64_t height, int channels);
