// bench_floor: the least a layout tool's job costs in the image library. It
// makes only the GdkPixbuf calls the job needs, with the tools' formats and
// options, and reads its elements from bench_workloads' plain list so that
// no time goes to parsing.
//   bench_floor slice <list> <layout image> <output dir>
//   bench_floor regenerate <list> <input dir> <output image>
//   bench_floor paste <list> <input dir>      (the regenerator's without the save)
//   bench_floor outline <list> <output image>
//   bench_floor colourize <list> <layout image>
#include "imageio/glib_ptr.h"
#include "layout/canvas.h"
#include "outliner/outline.h"
#include "slicer/alpha.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A colour point leaves width and height at 0 and flag empty; only elements carry those.
struct Entry {
  char kind;  // 'E' element, 'C' colour point
  std::string name;
  int x, y, width, height;
  std::string flag;
};

struct List {
  int width = 0, height = 0;
  std::vector<Entry> entries;
};

// Reads a size line, then entries until no further kind and name can be read, which is the normal
// end and leaves ok true. An entry with missing fields makes the result false, though it has
// already been added to the list by then.
bool read_list(const char *path, List *list) {
  FILE *file = fopen(path, "r");
  if (!file) return false;
  // Each buffer has one byte more than the width given in its format, for the terminating zero:
  // %1s, %255s and %15s.
  char kind[2], name[256], flag[16];
  bool ok = fscanf(file, "S %d %d\n", &list->width, &list->height) == 2;
  while (ok && fscanf(file, "%1s %255s", kind, name) == 2) {
    Entry entry{kind[0], name, 0, 0, 0, 0, ""};
    if (kind[0] == 'E')
      ok = fscanf(file, "%d %d %d %d %15s", &entry.x, &entry.y, &entry.width, &entry.height,
                  flag) == 5;
    else
      ok = fscanf(file, "%d %d", &entry.x, &entry.y) == 2;
    // A "-" keeps the field count the same for elements without a flag. It is stored as an empty
    // string, which slice tests for.
    if (kind[0] == 'E' && strcmp(flag, "-") != 0) entry.flag = flag;
    list->entries.push_back(entry);
  }
  fclose(file);
  return ok;
}

// The format follows the jpeg argument, not the path's extension, so the caller has to match the
// two.
bool save(GdkPixbuf *pixbuf, const std::string &path, bool jpeg) {
  if (jpeg) return gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, "quality", "99", nullptr);
  return gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
}

PixbufPtr new_blank_canvas(const List &list) {
  PixbufPtr canvas(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, list.width, list.height));
  if (canvas) gdk_pixbuf_fill(canvas.get(), kCanvasBackground);
  return canvas;
}

// Each piece starts as a view into the layout's pixels, so cutting copies nothing, and the
// rectangle must lie inside the image.
bool slice(const List &list, const char *image, const std::string &dir) {
  PixbufPtr layout(gdk_pixbuf_new_from_file(image, nullptr));
  if (!layout) return false;
  bool ok = true;
  for (const Entry &e : list.entries) {
    if (e.kind != 'E') continue;
    PixbufPtr piece(gdk_pixbuf_new_subpixbuf(layout.get(), e.x, e.y, e.width, e.height));
    // "noalpha" strips without a scan, an empty flag strips only if the scan finds no need for
    // alpha, and "alpha" skips both. The strip reads the old view before reset drops it.
    if (e.flag == "noalpha" || (e.flag.empty() && !check_if_pixbuf_needs_alpha(piece.get())))
      piece.reset(strip_alpha_from_pixbuf(piece.get()));
    const bool jpeg = g_str_has_suffix(e.name.c_str(), ".jpg");
    // save comes before ok in the expression, so one failure does not keep the remaining pieces
    // from being written.
    ok = save(piece.get(), dir + "/" + e.name, jpeg) && ok;
  }
  return ok;
}

// Returns null as soon as one piece fails to load, so a partly filled canvas never reaches the
// caller.
PixbufPtr paste(const List &list, const std::string &dir) {
  PixbufPtr canvas = new_blank_canvas(list);
  if (!canvas) return nullptr;
  for (const Entry &e : list.entries) {
    if (e.kind != 'E') continue;
    PixbufPtr piece(gdk_pixbuf_new_from_file((dir + "/" + e.name).c_str(), nullptr));
    if (!piece) return nullptr;
    // The size comes from the list, not from the loaded file, so the file must be at least that
    // large.
    gdk_pixbuf_copy_area(piece.get(), 0, 0, e.width, e.height, canvas.get(), e.x, e.y);
  }
  return canvas;
}

bool regenerate(const List &list, const std::string &dir, const char *output) {
  PixbufPtr canvas = paste(list, dir);
  return canvas && save(canvas.get(), output, false);
}

// index advances for colour points as well, so a shade depends on the entry's place in the whole
// list.
bool outline(const List &list, const char *output) {
  PixbufPtr canvas = new_blank_canvas(list);
  if (!canvas) return false;
  size_t index = 0;
  for (const Entry &e : list.entries) {
    const bool element = e.kind == 'E';
    // Both views share the canvas's pixels, so filling them draws on it. A marker is 8 × 8 around
    // its point: (100, 50) covers x 96 to 103 and y 46 to 53.
    PixbufPtr area(element ? gdk_pixbuf_new_subpixbuf(canvas.get(), e.x, e.y, e.width, e.height)
                           : gdk_pixbuf_new_subpixbuf(canvas.get(), e.x - 4, e.y - 4, 8, 8));
    gdk_pixbuf_fill(area.get(), element ? element_shade(index) : marker_shade(index));
    index++;
  }
  return save(canvas.get(), output, false);
}

bool colourize(const List &list, const char *image) {
  PixbufPtr layout(gdk_pixbuf_new_from_file(image, nullptr));
  if (!layout) return false;
  const int rowstride = gdk_pixbuf_get_rowstride(layout.get());
  const int channels = gdk_pixbuf_get_n_channels(layout.get());
  for (const Entry &e : list.entries) {
    if (e.kind != 'C') continue;
    // The casts come before the multiplications because an offset can exceed an int: row 10000 at
    // a rowstride of 262144 starts at byte 2621440000.
    const guint8 *p =
        gdk_pixbuf_read_pixels(layout.get()) + gsize(e.y) * rowstride + gsize(e.x) * channels;
    // Bytes 51, 102, 153 print as #336699; a fourth channel would be ignored.
    printf("$substitutions{qw{@%s@}} = \"#%.2x%.2x%.2x\";\n", e.name.c_str(), p[0], p[1], p[2]);
  }
  return true;
}

// The argument count is tested before argv[2] is used, and the list is read before the mode is
// looked at, so a bad list fails in all modes.
bool run(int argc, char **argv) {
  List list;
  if (argc < 4 || !read_list(argv[2], &list)) return false;
  const std::string mode = argv[1];
  if (mode == "slice" && argc == 5) return slice(list, argv[3], argv[4]);
  if (mode == "regenerate" && argc == 5) return regenerate(list, argv[3], argv[4]);
  if (mode == "paste" && argc == 4) return bool(paste(list, argv[3]));
  if (mode == "outline" && argc == 4) return outline(list, argv[3]);
  if (mode == "colourize" && argc == 4) return colourize(list, argv[3]);
  return false;
}

}  // namespace

// A wrong call and a failed job both end here with status 1, which is why the message names both.
int main(int argc, char **argv) {
  if (run(argc, argv)) return 0;
  fprintf(
      stderr,
      "usage: %s slice <list> <image> <dir> | regenerate <list> <dir> <image> | paste <list> <dir> | "
      "outline <list> <image> | colourize <list> <image>\n"
      "(or a list, image or save that failed)\n",
      argv[0]);
  return 1;
}
