// The header picture read natively: PNG through libpng and, where the menu
// is built with libjpeg, JPEG. Its size comes from its header before any
// pixel is decoded, so that background.h can bound it and claim its memory
// first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class PictureFormat { png, jpeg, unknown };

// The format by the file's first bytes, whatever its name.
PictureFormat picture_format(const std::uint8_t *start, std::size_t length);

struct PictureSize {
  int width = 0;
  int height = 0;
};

// Reads the size from the header of an open picture of a known format, and
// leaves the file where decoding starts again (at its beginning). False when
// the header can't be read.
bool read_picture_size(std::FILE *file, PictureFormat format, PictureSize &size);

// Decodes the whole picture as 8-bit RGBA rows, 4 bytes a pixel, width x
// height. Rows that a damaged or cut file doesn't give stay transparent, as
// they do in DirectFB's providers. False when not even the header could be
// read again. Throws std::bad_alloc.
bool decode_picture(std::FILE *file, PictureFormat format, const PictureSize &size,
                    std::vector<std::uint8_t> &rgba);
