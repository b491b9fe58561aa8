#include "slice.h"

#include "alpha.h"
#include "check.h"
#include "element_path.h"
#include "jobs.h"
#include "pixbuf.h"
#include "rect.h"
#include "save.h"

namespace {

// The piece as a view sharing the layout image's pixels; null when the
// rectangle does not lie wholly inside the loaded image.
PixbufPtr cut_piece(GdkPixbuf *layout, const Element *element) {
  if (!rect_inside_image(element->x, element->y, element->width, element->height,
                         gdk_pixbuf_get_width(layout), gdk_pixbuf_get_height(layout)))
    return nullptr;
  return PixbufPtr(gdk_pixbuf_new_subpixbuf(layout, element->x, element->y, element->width,
                                            element->height));
}

// A 4-channel piece loses its alpha channel when its element says "noalpha",
// or says nothing and every pixel is opaque.
bool piece_loses_alpha(GdkPixbuf *piece, const Element *element) {
  if (gdk_pixbuf_get_n_channels(piece) != 4) return false;
  return element->noalpha || (!element->alpha && !check_if_pixbuf_needs_alpha(piece));
}

bool save_piece(GdkPixbuf *piece, const char *path) {
  if (piece_path_is_jpeg(path)) {
    char quality_key[] = "quality";
    char quality_value[] = "99";
    char *keys[] = {quality_key, nullptr};
    char *values[] = {quality_value, nullptr};
    return save_pixbuf(piece, path, "jpeg", keys, values);
  }
  return save_pixbuf(piece, path, "png", nullptr, nullptr);
}

// What became of one element, for its messages.
enum class PieceOutcome { kOutOfBounds, kNotCut, kLeavesDirectory, kNotSaved, kSaved };

// Everything one element needs but its messages: the bounds test, the cut,
// the path, the alpha step and the file. With several jobs this runs on a
// worker thread: it only reads the template and the shared layout image (a
// view takes a reference on it, which GObject counts atomically) and
// otherwise touches its own piece, copy, path and file alone. The GLib and GdkPixbuf calls made
// here (gdk_pixbuf_new_subpixbuf, the pixel accessors, g_try_malloc_n,
// gdk_pixbuf_new_from_data, g_build_filename, gdk_pixbuf_save_to_callbackv
// with its temporary file, g_object_unref) are safe on any thread.
PieceOutcome export_piece(const Template *templ, GdkPixbuf *layout, const char *directory,
                          const Element *element) {
  if (element_out_of_bounds(templ, element)) return PieceOutcome::kOutOfBounds;
  PixbufPtr piece = cut_piece(layout, element);
  if (!piece) return PieceOutcome::kNotCut;
  GCharPtr path = build_element_path(directory, element);
  if (!path) return PieceOutcome::kLeavesDirectory;
  if (piece_loses_alpha(piece.get(), element))
    piece.reset(strip_alpha_from_pixbuf(piece.get()));
  if (!piece || !save_piece(piece.get(), path.get())) return PieceOutcome::kNotSaved;
  return PieceOutcome::kSaved;
}

// The element's messages (g_print, g_printerr), always printed on the main
// thread in template order. False when its piece could not be written.
bool report_piece(const Element *element, PieceOutcome outcome) {
  const char *name = element->name.c_str();
  switch (outcome) {
    case PieceOutcome::kOutOfBounds:
      warn_element_out_of_bounds(element);
      break;
    case PieceOutcome::kNotCut:
      g_printerr("WARNING: Failed to process '%s'!\n", name);
      break;
    case PieceOutcome::kLeavesDirectory:
      warn_element_leaves_directory(element, "output");
      break;
    case PieceOutcome::kNotSaved:
      g_printerr("WARNING: Failed to save '%s'!\n", name);
      return false;
    case PieceOutcome::kSaved:
      g_print("Processed %s\n", name);
      break;
  }
  return true;
}

// Names that may be one file: the same file name, but for case (a file
// system that ignores it) and whatever directories lead to it (links among
// the output's subdirectories). Such pieces are written one after the other,
// in template order, so that the later one's file stays.
std::string piece_file_key(const Element *element) {
  GCharPtr base(g_path_get_basename(element->name.c_str()));
  if (!g_utf8_validate(base.get(), -1, nullptr))
    return GCharPtr(g_ascii_strdown(base.get(), -1)).get();
  GCharPtr normal(g_utf8_normalize(base.get(), -1, G_NORMALIZE_DEFAULT));
  return GCharPtr(g_utf8_casefold(normal.get(), -1)).get();
}

// Results of pieces already written wait for their turn to be reported in
// up to this many places per job; a waiting result holds no pixels, so large
// pieces held up at the front do not idle the other jobs.
constexpr std::size_t kWaitingResultsPerJob = 32;

}  // namespace

bool piece_path_is_jpeg(const char *path) {
  return g_str_has_suffix(path, ".jpg") || g_str_has_suffix(path, ".jpeg");
}

bool process(const Template *templ, GdkPixbuf *pixbuf, const char *outputdir, unsigned jobs) {
  LAYOUT_RETURN_VAL_IF_FAIL("process", templ != NULL, false);
  LAYOUT_RETURN_VAL_IF_FAIL("process", pixbuf != NULL, false);
  const char *directory = outputdir ? outputdir : "./";
  const std::vector<Element *> &elements = templ->elements;

  bool all_written = true;
  run_pieces_in_order<PieceOutcome>(
      elements.size(), jobs, kWaitingResultsPerJob * jobs,
      [&](std::size_t i) { return export_piece(templ, pixbuf, directory, elements[i]); },
      [&](std::size_t i, PieceOutcome &outcome) {
        all_written = report_piece(elements[i], outcome) && all_written;
      },
      [&](std::size_t i) { return piece_file_key(elements[i]); });
  return all_written;
}
