/*
 * Draws into a byte buffer one pixel at a time: a colour is packed into the layout's integer form,
 * and that value is written lowest byte first. Blending reads the pixel back, mixes and stores it
 * again, either on the packed RGB565 value or channel by channel at 8 bits. A layout should pass
 * layout_supported before use, since the packing shifts rely on its ranges without checking them.
 * Fills, blends and copies do the clipping, while load_pixel and store_pixel take their
 * coordinates as given.
 */
#include "recovery_menu/native/canvas.h"

#include <algorithm>
#include <cstring>

namespace {

// Eight bits is the limit because pack_channel shifts right by 8 - length, which must not go
// negative. An empty field passes where the caller allows it, as for alpha.
bool field_fits(const ChannelField &field, int bits, bool may_be_empty) {
  if (field.length == 0) return may_be_empty;
  return field.length >= 1 && field.length <= 8 && field.offset >= 0 &&
         field.offset + field.length <= bits;
}

std::uint32_t pack_channel(std::uint8_t value, const ChannelField &field) {
  if (field.length == 0) return 0;
  return std::uint32_t(value >> (8 - field.length)) << field.offset;
}

std::uint8_t unpack_channel(std::uint32_t value, const ChannelField &field, std::uint8_t missing) {
  if (field.length == 0) return missing;
  const std::uint32_t bits = (value >> field.offset) & ((1u << field.length) - 1);
  // The top bits repeated below, as often as it takes to fill 8 bits.
  std::uint32_t wide = 0;
  // For 5 bits the shifts are 3 and -2, so 11010 gives 208 | 6 = 214; for 1 bit they run from 7 to
  // 0, so 1 becomes 255. Eight bits need a single pass at shift 0.
  for (int shift = 8 - field.length; shift > -field.length; shift -= field.length) {
    wide |= shift >= 0 ? bits << shift : bits >> -shift;
  }
  return static_cast<std::uint8_t>(wide);
}

// The pixels of a row that lie on the canvas: [first, last).
bool cut_span(const Canvas &canvas, int x, int width, int &first, int &last) {
  first = std::max(x, 0);
  // The sum is taken in 64 bits because x + width may exceed an int, as with x = 3 and width
  // 2147483647.
  last = static_cast<int>(std::min<long long>(static_cast<long long>(x) + width, canvas.width));
  return first < last;
}

// DirectFB's RGB565 blend of a colour into a pixel, with the alpha cut to
// 6 bits: red and blue, and green, each moved by (colour - pixel) * s / 64
// in 32-bit unsigned arithmetic on the packed pixel, borrows and all.
std::uint32_t blend_rgb565(std::uint32_t pixel, std::uint32_t colour, std::uint8_t alpha) {
  // s runs from 1 to 64, so alpha 255 yields the colour itself and alpha 128 gives 33.
  const std::uint32_t s = (alpha >> 2) + 1u;
  const std::uint32_t red_blue = pixel & 0xF81F;
  const std::uint32_t green = pixel & 0x07E0;
  // Red's fraction after the shift lands in bits 5 to 10, between blue and red, where the mask
  // clears it. Green sits in that gap, so it is blended separately.
  return ((((((colour & 0xF81F) - red_blue) * s) >> 6) + red_blue) & 0xF81F) |
         ((((((colour & 0x07E0) - green) * s) >> 6) + green) & 0x07E0);
}

// Alpha isn't looked at. Another 16-bit arrangement, such as blue in the high bits, takes the
// per-channel paths instead.
bool is_rgb565(const PixelLayout &l) {
  return l.bits_per_pixel == 16 && l.red.offset == 11 && l.red.length == 5 && l.green.offset == 5 &&
         l.green.length == 6 && l.blue.offset == 0 && l.blue.length == 5;
}

// One channel laid over black in 6 bits of alpha (16 bits a pixel), 7 bits
// (32) or all 8 (24), as DirectFB's blits do.
std::uint8_t over_black(std::uint8_t colour, std::uint8_t alpha, int bits_per_pixel) {
  // Adding 1 after halving maps alpha 255 to 128, so full alpha keeps the colour exactly: 200 *
  // 128 >> 7 = 200.
  if (bits_per_pixel == 32) return static_cast<std::uint8_t>((colour * ((alpha >> 1) + 1)) >> 7);
  return static_cast<std::uint8_t>((colour * (alpha + 1)) >> 8);
}

}  // namespace

bool layout_supported(const PixelLayout &l) {
  const int bits = l.bits_per_pixel;
  if (bits != 16 && bits != 24 && bits != 32) return false;
  return field_fits(l.red, bits, false) && field_fits(l.green, bits, false) &&
         field_fits(l.blue, bits, false) && field_fits(l.alpha, bits, true);
}

int bytes_per_pixel(const PixelLayout &layout) { return layout.bits_per_pixel / 8; }

Canvas make_canvas(int width, int height, const PixelLayout &layout) {
  Canvas canvas;
  // A negative size becomes 0, giving an empty canvas that the drawing loops never enter.
  canvas.width = std::max(width, 0);
  canvas.height = std::max(height, 0);
  canvas.layout = layout;
  canvas.stride = canvas.width * bytes_per_pixel(layout);
  canvas.bytes.assign(std::size_t(canvas.stride) * std::size_t(canvas.height), 0);
  return canvas;
}

std::uint32_t pack_pixel(const PixelLayout &l, Rgba c) {
  return pack_channel(c.red, l.red) | pack_channel(c.green, l.green) |
         pack_channel(c.blue, l.blue) | pack_channel(c.alpha, l.alpha);
}

Rgba unpack_pixel(const PixelLayout &l, std::uint32_t value) {
  return Rgba{unpack_channel(value, l.red, 0), unpack_channel(value, l.green, 0),
              unpack_channel(value, l.blue, 0), unpack_channel(value, l.alpha, 255)};
}

std::uint32_t load_pixel(const Canvas &canvas, int x, int y) {
  const int size = bytes_per_pixel(canvas.layout);
  const std::uint8_t *at =
      canvas.bytes.data() + std::size_t(y) * canvas.stride + std::size_t(x) * size;
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) value |= std::uint32_t(at[i]) << (8 * i);
  return value;
}

void store_pixel(Canvas &canvas, int x, int y, std::uint32_t value) {
  const int size = bytes_per_pixel(canvas.layout);
  std::uint8_t *at = canvas.bytes.data() + std::size_t(y) * canvas.stride + std::size_t(x) * size;
  for (int i = 0; i < size; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void fill_rectangle(Canvas &canvas, int x, int y, int width, int height, Rgba colour) {
  int left = 0, right = 0, top = 0, bottom = 0;
  if (width <= 0 || height <= 0 || !cut_span(canvas, x, width, left, right)) return;
  top = std::max(y, 0);
  bottom = static_cast<int>(std::min<long long>(static_cast<long long>(y) + height, canvas.height));
  const std::uint32_t value = pack_pixel(canvas.layout, colour);
  for (int row = top; row < bottom; ++row) {
    for (int column = left; column < right; ++column) store_pixel(canvas, column, row, value);
  }
}

std::uint8_t blend_channel(std::uint8_t colour, std::uint8_t screen, std::uint8_t coverage) {
  // The weights add up to 256, so the result can't pass 255: colour 244 over 100 at coverage 128
  // is (31476 + 12700) >> 8 = 172.
  return static_cast<std::uint8_t>((colour * (coverage + 1) + screen * (255 - coverage)) >> 8);
}

void blend_coverage(Canvas &canvas, int x, int y, const std::uint8_t *coverage, int width,
                    int height, int pitch, Rgba colour) {
  int left = 0, right = 0;
  if (!cut_span(canvas, x, width, left, right)) return;
  const bool rgb565 = is_rgb565(canvas.layout);
  const std::uint32_t packed = pack_pixel(canvas.layout, colour);
  // A negative y skips the map's first -y rows; y = -2 starts at row 2.
  for (int row = std::max(0, -y); row < height && y + row < canvas.height; ++row) {
    const std::uint8_t *line = coverage + std::size_t(row) * pitch;
    for (int column = left; column < right; ++column) {
      const std::uint8_t a = line[column - x];
      // More than a shortcut: at coverage 0 the formula still weighs the colour by 1, so black
      // over 100 would give 25500 >> 8 = 99.
      if (a == 0) continue;
      if (rgb565) {
        const std::uint32_t pixel = load_pixel(canvas, column, y + row);
        store_pixel(canvas, column, y + row, a == 255 ? packed : blend_rgb565(pixel, packed, a));
        continue;
      }
      const Rgba screen = unpack_pixel(canvas.layout, load_pixel(canvas, column, y + row));
      const Rgba out{
          blend_channel(colour.red, screen.red, a), blend_channel(colour.green, screen.green, a),
          blend_channel(colour.blue, screen.blue, a), blend_channel(colour.alpha, screen.alpha, a)};
      store_pixel(canvas, column, y + row, pack_pixel(canvas.layout, out));
    }
  }
}

Canvas compose_over_black(const std::uint8_t *rgba, int width, int height,
                          const PixelLayout &layout) {
  Canvas canvas = make_canvas(width, height, layout);
  const bool rgb565 = is_rgb565(layout);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t *p = rgba + std::size_t(y) * width * 4;
    for (int x = 0; x < width; ++x, p += 4) {
      const Rgba opaque{p[0], p[1], p[2], 255};
      if (rgb565) {
        const std::uint32_t source = pack_pixel(layout, opaque);
        // Black packs to 0 here, so blending into 0 lays the colour over black.
        store_pixel(canvas, x, y, p[3] == 255 ? source : blend_rgb565(0, source, p[3]));
        continue;
      }
      const int bits = layout.bits_per_pixel;
      const Rgba out{over_black(p[0], p[3], bits), over_black(p[1], p[3], bits),
                     over_black(p[2], p[3], bits), 255};
      store_pixel(canvas, x, y, pack_pixel(layout, out));
    }
  }
  return canvas;
}

void copy_to_top_left(Canvas &canvas, const Canvas &source) {
  const int rows = std::min(canvas.height, source.height);
  // The row length comes from the canvas's pixel size, which is why both must share a layout; rows
  // are copied singly because the strides may differ.
  const std::size_t bytes =
      std::size_t(std::min(canvas.width, source.width)) * bytes_per_pixel(canvas.layout);
  for (int y = 0; y < rows; ++y) {
    std::memcpy(canvas.bytes.data() + std::size_t(y) * canvas.stride,
                source.bytes.data() + std::size_t(y) * source.stride, bytes);
  }
}
