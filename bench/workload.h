// The benchmark workloads: a large layout image with realistic content and
// templates of many elements, all drawn from a fixed seed so that every run
// measures the same work.
#pragma once

#include "imageio/glib_ptr.h"

#include <cstdint>
#include <string>
#include <vector>

struct BenchElement {
  std::string name;
  int x, y, width, height;
  std::string flag;  // "", "alpha" or "noalpha"
};

struct BenchColour {
  std::string name;
  int x, y, width, height;
};

struct Workload {
  int width, height;
  std::vector<BenchElement> elements;
  std::vector<BenchColour> colours;
};

// `count` elements of 16 × 16 to `max_side` × `max_side` (sizes spread
// evenly on a log scale, so small pieces are the most common), placed at
// random inside width × height and free to overlap; about one in ten is named
// .jpg, about one in eight says "alpha" and one in eight "noalpha"; plus
// `colours` colour samples.
Workload make_workload(int width, int height, int count, int max_side, int colours, uint64_t seed);

// `count` elements of side × side in rows across a width-wide layout, one
// beside the other, all plain PNG pieces.
Workload make_small_pieces_workload(int width, int count, int side);

// The workload as a layout template file.
void write_template(const Workload &workload, const std::string &path);

// The workload as plain lines for the floor program, which must not spend
// time on parsing: "S width height", then "E name x y width height flag"
// (flag "-" for none) and "C name centre-x centre-y".
void write_element_list(const Workload &workload, const std::string &path);

// A size × size RGBA layout image: tiles of gradients with noise, mostly
// opaque, some fully transparent, some with an alpha ramp, with the pixels
// of a few opaque panels drawn over them.
PixbufPtr make_layout_image(int size, uint64_t seed);

// A width × height RGBA layout image of the kind a theme is drawn as: tiles
// of `photo_percent` % of it photo-like (smooth gradients with grain and
// soft shapes), the rest flat user-interface drawing (solid fills, panels
// with borders and shading, lines of small glyph-like marks), all opaque
// but for some transparent and half-transparent tiles.
PixbufPtr make_mixed_layout_image(int width, int height, int photo_percent, uint64_t seed);

// `columns` × `rows` elements that tile a width × height layout, all plain
// PNG pieces.
Workload make_grid_workload(int width, int height, int columns, int rows);

// Bytes of the largest element's RGBA pixels.
size_t largest_piece_bytes(const Workload &workload);
