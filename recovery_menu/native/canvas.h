// The native backend's drawing: a picture in memory in the frame buffer's
// own pixel format, so that showing it is a copy of its rows. Fills and
// blends are DirectFB's, to the bit: a channel is packed by dropping its low
// bits, and a coverage (a glyph's, a picture's alpha) is blended as
// out = (colour * (a + 1) + screen * (255 - a)) >> 8 per channel, the
// screen's channel first widened to 8 bits with its top bits repeated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where a channel lies within a pixel's value: its lowest bit and its length.
struct ChannelField {
  int offset;
  int length;
};

// A pixel of 16, 24 or 32 bits, stored little-endian, its channels wherever
// the frame buffer's driver puts them (RGB or BGR, with or without alpha).
struct PixelLayout {
  int bits_per_pixel;
  ChannelField red, green, blue, alpha;
};

struct Rgba {
  std::uint8_t red, green, blue, alpha;
};

struct Canvas {
  int width = 0;
  int height = 0;
  PixelLayout layout{};
  int stride = 0;  // bytes from one row to the next
  std::vector<std::uint8_t> bytes;
};

// The common layouts: RGB565, and red, green and blue in three bytes or in
// four with the fourth unused, red in the high byte.
constexpr PixelLayout kRgb16{16, {11, 5}, {5, 6}, {0, 5}, {0, 0}};
constexpr PixelLayout kRgb24{24, {16, 8}, {8, 8}, {0, 8}, {0, 0}};
constexpr PixelLayout kRgb32{32, {16, 8}, {8, 8}, {0, 8}, {0, 0}};

// Whether the backend can draw in a layout: 16, 24 or 32 bits, each colour
// channel of 1 to 8 bits within the pixel.
bool layout_supported(const PixelLayout &layout);

int bytes_per_pixel(const PixelLayout &layout);

// A canvas of the given size, every byte 0. Throws std::bad_alloc.
Canvas make_canvas(int width, int height, const PixelLayout &layout);

std::uint32_t pack_pixel(const PixelLayout &layout, Rgba colour);
// A pixel's channels widened to 8 bits, their top bits repeated below them
// (a channel that the layout lacks reads as 255 for alpha, 0 otherwise).
Rgba unpack_pixel(const PixelLayout &layout, std::uint32_t value);

std::uint32_t load_pixel(const Canvas &canvas, int x, int y);
void store_pixel(Canvas &canvas, int x, int y, std::uint32_t value);

// DirectFB blends differently at each depth, and this backend follows it: at
// 16 bits (RGB565) in the packed pixel with the alpha cut to 6 bits; a
// picture over black at 32 bits with the alpha cut to 7 bits; otherwise as
// blend_channel says.

// The rectangle, cut to the canvas, filled with the colour as it is.
void fill_rectangle(Canvas &canvas, int x, int y, int width, int height, Rgba colour);

// One channel blended: a coverage of 0 keeps `screen`, 255 gives `colour`.
std::uint8_t blend_channel(std::uint8_t colour, std::uint8_t screen, std::uint8_t coverage);

// A coverage map (width x height bytes, rows `pitch` apart) blended in the
// colour at (x, y), cut to the canvas.
void blend_coverage(Canvas &canvas, int x, int y, const std::uint8_t *coverage, int width,
                    int height, int pitch, Rgba colour);

// An RGBA picture (width x height, 4 bytes a pixel) laid over opaque black
// as a canvas of its own size in the given layout.
Canvas compose_over_black(const std::uint8_t *rgba, int width, int height,
                          const PixelLayout &layout);

// `source` copied onto `canvas` with its top-left corner at (0, 0), cut to the
// canvas; both in one layout.
void copy_to_top_left(Canvas &canvas, const Canvas &source);
