/*
 * Builds benchmark inputs from a seed or from plain grid arithmetic: sets of rectangles and the
 * RGBA images they are cut from. The two writers put one Workload into two text forms, a template
 * with colour rectangles and a line list with colour centres. The random numbers are drawn in
 * sequence from a single generator per call, so adding, dropping or moving a draw changes
 * everything generated after it. Failed allocations and failed writes throw std::runtime_error.
 */
#include "bench/workload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace {

// splitmix64: the same numbers on every machine and library, unlike the
// standard distributions.
struct Random {
  uint64_t state;
  uint64_t next() {
    // Only this addition changes the state; the mixing below works on a copy. Unsigned wrap-around
    // is defined, so the sequence is the same everywhere.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound).
  int below(int bound) { return static_cast<int>(next() % static_cast<uint64_t>(bound)); }
  // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2^53, so the
  // result is at least 0 and below 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// Spreads sides evenly over their logarithm, so each doubling is about equally likely and small
// pieces dominate. From 16 to 512, a draw of 0.5 gives 16 × √32 = 90.5, rounded to 91.
int log_uniform_side(Random &random, int min_side, int max_side) {
  double side = min_side * std::pow(double(max_side) / min_side, random.unit());
  return static_cast<int>(std::lround(side));
}

std::ofstream open_for_writing(const std::string &path) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot write " + path);
  return out;
}

// Takes an int so that gradients with noise may run below 0 or above 255 first; a plain cast would
// wrap them into wrong colours.
guint8 clamp_byte(int value) {
  return static_cast<guint8>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

// max_side must not exceed width or height, and with colours wanted both must be above 20, or
// below would get a bound that is not positive. Elements may overlap.
Workload make_workload(int width, int height, int count, int max_side, int colours, uint64_t seed) {
  Random random{seed};
  Workload workload{width, height, {}, {}};
  workload.elements.reserve(count);
  for (int i = 0; i < count; i++) {
    BenchElement element;
    element.width = log_uniform_side(random, 16, max_side);
    element.height = log_uniform_side(random, 16, max_side);
    // The + 1 lets a piece touch the far edge, and keeps the bound at 1 when the piece is as wide
    // as the layout.
    element.x = random.below(width - element.width + 1);
    element.y = random.below(height - element.height + 1);
    // Four values in 40 make one piece in ten a JPEG.
    const int kind = random.below(40);
    element.name = "piece" + std::to_string(i) + (kind < 4 ? ".jpg" : ".png");
    const int flag = random.below(8);
    // One element in eight is marked "alpha" and one in eight "noalpha"; the others leave the
    // choice open.
    element.flag = flag == 0 ? "alpha" : flag == 1 ? "noalpha" : "";
    workload.elements.push_back(element);
  }
  for (int i = 0; i < colours; i++) {
    const int x = random.below(width - 20), y = random.below(height - 20);
    workload.colours.push_back({"Colour" + std::to_string(i), x, y, 20, 20});
  }
  return workload;
}

// Fills rows from left to right without overlap. side must not exceed width, or across is 0 and
// the divisions fail. With width 4096 and side 24, across is 170, so piece 171 lies at (24, 24).
Workload make_small_pieces_workload(int width, int count, int side) {
  Workload workload{width, 0, {}, {}};
  const int across = width / side;
  for (int i = 0; i < count; i++) {
    char name[32];
    snprintf(name, sizeof name, "p%06d.png", i);
    workload.elements.push_back({name, i % across * side, i / across * side, side, side, ""});
  }
  // Rounds up so that a partly filled last row counts: 20000 pieces at 170 across need 118 rows,
  // 2832 pixels at side 24.
  workload.height = ((count + across - 1) / across) * side;
  return workload;
}

void write_template(const Workload &workload, const std::string &path) {
  std::ofstream out = open_for_writing(path);
  out << "[Main]\nTemplateWidth=" << workload.width << "\nTemplateHeight=" << workload.height
      << "\n\n[Elements]\n";
  for (const BenchElement &e : workload.elements) {
    out << e.name << '=' << e.x << ',' << e.y << ',' << e.width << ',' << e.height;
    if (!e.flag.empty()) out << ',' << e.flag;
    out << '\n';
  }
  out << "\n[Colours]\n";
  for (const BenchColour &c : workload.colours)
    out << c.name << '=' << c.x << ',' << c.y << ',' << c.width << ',' << c.height << '\n';
  // Flushing here brings out write errors while they can still be thrown; the stream's destructor
  // would drop them.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Elements without a flag get "-", so that lines starting with E have a fixed number of fields for
// a reader that scans by position.
void write_element_list(const Workload &workload, const std::string &path) {
  std::ofstream out = open_for_writing(path);
  out << "S " << workload.width << ' ' << workload.height << '\n';
  for (const BenchElement &e : workload.elements)
    out << "E " << e.name << ' ' << e.x << ' ' << e.y << ' ' << e.width << ' ' << e.height << ' '
        << (e.flag.empty() ? "-" : e.flag) << '\n';
  // A colour becomes the centre of its rectangle: 100,200,20,20 is written as 110 210.
  for (const BenchColour &c : workload.colours)
    out << "C " << c.name << ' ' << c.x + c.width / 2 << ' ' << c.y + c.height / 2 << '\n';
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Paints tiles first and panels over them. size must be at least 512, since a panel can be 511
// wide and its position is drawn from size - w.
PixbufPtr make_layout_image(int size, uint64_t seed) {
  Random random{seed};
  PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size));
  if (!image) throw std::runtime_error("cannot allocate the layout image");
  guint8 *pixels = gdk_pixbuf_get_pixels(image.get());
  const int rowstride = gdk_pixbuf_get_rowstride(image.get());

  const int tile = 512;
  for (int ty = 0; ty < size; ty += tile) {
    for (int tx = 0; tx < size; tx += tile) {
      const int kind = random.below(10);  // 0: transparent, 1-2: alpha ramp, else opaque
      const int r0 = random.below(256), g0 = random.below(256), b0 = random.below(256);
      const int r1 = random.below(256), g1 = random.below(256), b1 = random.below(256);
      const int noise = 4 + random.below(24);
      for (int y = ty; y < ty + tile && y < size; y++) {
        // size_t keeps the byte offset from overflowing an int on large images; the factor 4 is
        // one RGBA pixel.
        guint8 *p = pixels + size_t(y) * rowstride + size_t(tx) * 4;
        for (int x = tx; x < tx + tile && x < size; x++, p += 4) {
          const int u = x - tx, v = y - ty;
          // Centres the noise around zero: with noise 20, a byte of 0 gives -10 and 255 gives 9.
          // It is drawn for transparent tiles too, so the later sequence does not depend on kind.
          const int n = int(random.next() & 0xFF) * noise / 256 - noise / 2;
          // Red changes across the tile, green down it and blue along the diagonal.
          p[0] = clamp_byte(r0 + (r1 - r0) * u / tile + n);
          p[1] = clamp_byte(g0 + (g1 - g0) * v / tile + n);
          p[2] = clamp_byte(b0 + (b1 - b0) * (u + v) / (2 * tile) + n);
          // The ramp runs from 0 in the top row to 254 in the last row of a full tile, so none of
          // its pixels is fully opaque.
          p[3] = kind == 0 ? 0 : kind <= 2 ? clamp_byte(255 * v / tile) : 255;
        }
      }
    }
  }
  // Opaque panels with soft edges of their own, as a theme's buttons have.
  for (int i = 0; i < 48; i++) {
    const int w = 64 + random.below(448), h = 32 + random.below(256);
    const int px = random.below(size - w), py = random.below(size - h);
    const int r = random.below(256), g = random.below(256), b = random.below(256);
    for (int y = py; y < py + h; y++) {
      guint8 *p = pixels + size_t(y) * rowstride + size_t(px) * 4;
      for (int x = 0; x < w; x++, p += 4) {
        // Darkens from 0 at the panel's top to at most 63 at its bottom.
        const int shade = (y - py) * 64 / h;
        p[0] = clamp_byte(r - shade);
        p[1] = clamp_byte(g - shade);
        p[2] = clamp_byte(b - shade);
        // Replaces whatever alpha the tile had, so a panel is opaque even over a transparent tile.
        p[3] = 255;
      }
    }
  }
  return image;
}

// Cells tile the area with no gap or overlap, even when it does not divide evenly.
Workload make_grid_workload(int width, int height, int columns, int rows) {
  Workload workload{width, height, {}, {}};
  for (int row = 0; row < rows; row++)
    for (int column = 0; column < columns; column++) {
      const int x = column * width / columns, y = row * height / rows;
      // Each size is the next cell's edge minus this one's, so rounding cancels out: width 100 in
      // 3 columns gives edges 0, 33, 66, 100 and widths 33, 33, 34.
      const int w = (column + 1) * width / columns - x, h = (row + 1) * height / rows - y;
      workload.elements.push_back(
          {"large" + std::to_string(row * columns + column) + ".png", x, y, w, h, ""});
    }
  return workload;
}

namespace {

void put_pixel(guint8 *p, int r, int g, int b, int a) {
  p[0] = clamp_byte(r);
  p[1] = clamp_byte(g);
  p[2] = clamp_byte(b);
  p[3] = clamp_byte(a);
}

// A photo-like tile: two crossing gradients, soft round shapes and grain.
void paint_photo_tile(guint8 *pixels, int rowstride, int x0, int y0, int w, int h, Random &random) {
  const int r0 = random.below(256), g0 = random.below(256), b0 = random.below(256);
  const int r1 = random.below(256), g1 = random.below(256), b1 = random.below(256);
  const int grain = 6 + random.below(18);
  const int cx = random.below(w), cy = random.below(h), radius = 40 + random.below(200);
  for (int y = 0; y < h; y++) {
    guint8 *p = pixels + size_t(y0 + y) * rowstride + size_t(x0) * 4;
    for (int x = 0; x < w; x++, p += 4) {
      const int n = int(random.next() & 0xFF) * grain / 256 - grain / 2;
      const int dx = x - cx, dy = y - cy;
      // Adds 64 at the centre, 48 at half the radius and nothing from the radius outwards, where
      // max cuts off the negative values.
      const int glow = std::max(0, radius * radius - dx * dx - dy * dy) * 64 / (radius * radius);
      put_pixel(p, r0 + (r1 - r0) * x / w + glow + n, g0 + (g1 - g0) * y / h + glow + n,
                b0 + (b1 - b0) * (x + y) / (w + h) + n, 255);
    }
  }
}

// A flat tile: a background colour, a panel with a border and a shaded top,
// and rows of small marks like text.
void paint_flat_tile(guint8 *pixels, int rowstride, int x0, int y0, int w, int h, Random &random) {
  const int kind = random.below(10);  // 0: transparent, 1: half transparent, else opaque
  const int alpha = kind == 0 ? 0 : kind == 1 ? 128 : 255;
  const int br = random.below(256), bg = random.below(256), bb = random.below(256);
  const int pr = random.below(256), pg = random.below(256), pb = random.below(256);
  // w and h must be at least 8, or w / 8 or h / 8 is a zero bound. Each margin stays below a
  // quarter of the tile: for w = 500, px is 62 to 123 and the panel 376 to 254 wide.
  const int px = w / 8 + random.below(w / 8), py = h / 8 + random.below(h / 8);
  const int pw = w - 2 * px, ph = h - 2 * py;
  for (int y = 0; y < h; y++) {
    guint8 *p = pixels + size_t(y0 + y) * rowstride + size_t(x0) * 4;
    for (int x = 0; x < w; x++, p += 4) {
      const int u = x - px, v = y - py;
      const bool in_panel = u >= 0 && v >= 0 && u < pw && v < ph;
      const bool border = in_panel && (u < 2 || v < 2 || u >= pw - 2 || v >= ph - 2);
      // Glyph-like marks: 6 × 9 cells with a few set, in lines below the top.
      const bool mark = in_panel && v > 30 && (v % 16) < 9 && (u % 8) < 6 &&
                        ((u / 8 * 7 + v / 16 * 13 + (u % 8) * 3 + (v % 16)) % 5 < 2);
      // Border and marks are tested first because they lie inside the panel and would otherwise be
      // painted as its surface. Only the background takes the tile's alpha; the panel is opaque
      // even in a transparent tile. Its top 24 rows lose up to 24 in red and green, which fades
      // out downwards.
      if (border || mark)
        put_pixel(p, pr / 3, pg / 3, pb / 3, 255);
      else if (in_panel)
        put_pixel(p, pr - (v < 24 ? 24 - v : 0), pg - (v < 24 ? 24 - v : 0), pb, 255);
      else
        put_pixel(p, br, bg, bb, alpha);
    }
  }
}

}  // namespace

// Spreads the photo-like tiles at random but fixes their number, so the mix does not vary with the
// seed.
PixbufPtr make_mixed_layout_image(int width, int height, int photo_percent, uint64_t seed) {
  Random random{seed};
  PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
  if (!image) throw std::runtime_error("cannot allocate the layout image");
  guint8 *pixels = gdk_pixbuf_get_pixels(image.get());
  const int rowstride = gdk_pixbuf_get_rowstride(image.get());
  const int tile = 500;
  // Which tiles are photo-like: the first photo_percent % of a shuffled list.
  std::vector<std::pair<int, int>> tiles;
  for (int ty = 0; ty < height; ty += tile)
    for (int tx = 0; tx < width; tx += tile) tiles.push_back({tx, ty});
  // A Fisher-Yates shuffle: each step swaps the last open place with one drawn from those still
  // open, itself included.
  for (size_t i = tiles.size(); i > 1; i--) std::swap(tiles[i - 1], tiles[random.below(int(i))]);
  // Rounds down: 8000 × 6000 gives 16 × 12 = 192 tiles, and 45 % of them is 86.
  const size_t photos = tiles.size() * photo_percent / 100;
  for (size_t i = 0; i < tiles.size(); i++) {
    const auto [tx, ty] = tiles[i];
    // Tiles at the right and bottom edges are cut to the image. What is left over must still be at
    // least 8 pixels for paint_flat_tile.
    const int w = std::min(tile, width - tx), h = std::min(tile, height - ty);
    if (i < photos)
      paint_photo_tile(pixels, rowstride, tx, ty, w, h, random);
    else
      paint_flat_tile(pixels, rowstride, tx, ty, w, h, random);
  }
  return image;
}

// Counts 4 bytes per pixel, so 1024 × 1024 gives 4194304. Colours are not considered, and a
// workload without elements gives 0.
size_t largest_piece_bytes(const Workload &workload) {
  size_t largest = 0;
  for (const BenchElement &e : workload.elements)
    largest = std::max(largest, size_t(e.width) * e.height * 4);
  return largest;
}
