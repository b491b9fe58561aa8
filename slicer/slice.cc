#include "slicer/slice.h"

#include "fileio/element_path.h"
#include "fileio/glib_ptr.h"
#include "fileio/image_file.h"
#include "fileio/jobs.h"
#include "fileio/save.h"
#include "layout/check.h"
#include "layout/messages.h"
#include "layout/rect.h"
#include "slicer/alpha.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The piece as a view sharing the layout image's pixels; null when the
// rectangle does not lie wholly inside the loaded image.
PixbufPtr cut_piece(GdkPixbuf *layout, const Element *element) {
  if (!rect_inside_image(element->x, element->y, element->width, element->height,
                         gdk_pixbuf_get_width(layout), gdk_pixbuf_get_height(layout)))
    return nullptr;
  return PixbufPtr(
      gdk_pixbuf_new_subpixbuf(layout, element->x, element->y, element->width, element->height));
}

// A 4-channel piece loses its alpha channel when its element says "noalpha",
// or says nothing and every pixel is opaque.
bool piece_loses_alpha(GdkPixbuf *piece, const Element *element) {
  if (gdk_pixbuf_get_n_channels(piece) != 4) return false;
  return element->noalpha || (!element->alpha && !check_if_pixbuf_needs_alpha(piece));
}

bool save_piece(GdkPixbuf *piece, const ElementDirectory &directory, const char *name,
                SaveMode mode) {
  if (piece_path_is_jpeg(name)) {
    char quality_key[] = "quality";
    char quality_value[] = "99";
    char *keys[] = {quality_key, nullptr};
    char *values[] = {quality_value, nullptr};
    return save_pixbuf_beneath(directory, name, piece, "jpeg", keys, values, mode);
  }
  return save_pixbuf_beneath(directory, name, piece, "png", nullptr, nullptr, mode);
}

// What became of one element, for its messages.
enum class PieceOutcome {
  out_of_bounds,
  not_cut,
  leaves_directory,
  link_leads_out,
  not_saved,
  saved
};

struct PieceResult {
  PieceOutcome outcome = PieceOutcome::saved;
  int error = 0;  // errno of a piece not saved
};

// Everything one element needs but its messages: the bounds test, the cut,
// the name test, the alpha step and the file. With several jobs this runs on
// a worker thread: it only reads the template, the output directory's
// descriptor and the shared layout image (a view takes a reference on it,
// which GObject counts atomically; while the image is still being decoded,
// only rows already final are read) and otherwise touches its own piece,
// copy and file alone. The GLib and GdkPixbuf calls made here
// (gdk_pixbuf_new_subpixbuf, the pixel accessors, g_try_malloc_n,
// gdk_pixbuf_new_from_data, the encoders behind save_pixbuf_beneath,
// g_object_unref) are safe on any thread, and so are the memory claims.
PieceResult export_piece(const Template *templ, GdkPixbuf *layout,
                         const ElementDirectory &directory, const Element *element, SaveMode mode) {
  if (element_out_of_bounds(templ, element)) return {PieceOutcome::out_of_bounds};
  PixbufPtr piece = cut_piece(layout, element);
  if (!piece) return {PieceOutcome::not_cut};
  if (element_name_leaves_directory(element->name.c_str())) return {PieceOutcome::leaves_directory};
  errno = 0;
  if (piece_loses_alpha(piece.get(), element)) piece.reset(strip_alpha_from_pixbuf(piece.get()));
  if (!piece || !save_piece(piece.get(), directory, element->name.c_str(), mode))
    return {errno == EXDEV ? PieceOutcome::link_leads_out : PieceOutcome::not_saved, errno};
  return {PieceOutcome::saved};
}

// The element's messages (g_print, g_printerr underneath), always printed on the main
// thread in template order. False when its piece could not be written.
bool report_piece(const Element *element, PieceOutcome outcome) {
  switch (outcome) {
    case PieceOutcome::out_of_bounds:
      warn_element_out_of_bounds(element);
      break;
    case PieceOutcome::not_cut:
      warning("Failed to process '%s'!\n", element->name);
      break;
    case PieceOutcome::leaves_directory:
      warn_element_leaves_directory(element, "output");
      break;
    case PieceOutcome::link_leads_out:
      warn_element_link_leads_out(element, "output");
      return false;
    case PieceOutcome::not_saved:
      warning("Failed to save '%s'!\n", element->name);
      return false;
    case PieceOutcome::saved:
      progress("Processed %s\n", element->name);
      break;
  }
  return true;
}

std::string caseless(const char *name) {
  if (!g_utf8_validate(name, -1, nullptr)) {
    g_autofree gchar *lower = g_ascii_strdown(name, -1);
    return lower;
  }
  g_autofree gchar *normal = g_utf8_normalize(name, -1, G_NORMALIZE_DEFAULT);
  g_autofree gchar *folded = g_utf8_casefold(normal, -1);
  return folded;
}

// What tells, for one piece, which file it would be written to: the
// existing file by its inode, and the name without case in its directory,
// which a file system that ignores case takes for one file whatever inode
// numbers it gives each name. A name that cannot be resolved now is told by
// the last, caseless part of it.
std::vector<std::string> piece_file_marks(const ElementDirectory &directory,
                                          const Element *element) {
  ElementTarget target;
  struct stat parent;
  if (!resolve_beneath(directory, element->name.c_str(), &target) ||
      fstat(target.parent.get(), &parent) != 0) {
    g_autofree gchar *base = g_path_get_basename(element->name.c_str());
    return {"name " + caseless(base)};
  }
  std::vector<std::string> marks{"in " + std::to_string(parent.st_dev) + ":" +
                                 std::to_string(parent.st_ino) + "/" +
                                 caseless(target.leaf.c_str())};
  if (target.exists)
    marks.push_back("file " + std::to_string(target.status.st_dev) + ":" +
                    std::to_string(target.status.st_ino));
  return marks;
}

// The key of each piece: pieces with the same key are written one after the
// other, in template order, so that the later one's file stays. Different
// names can lead to one file: a symlink to it, a hard link written in place,
// a name that differs only in case on a file system that ignores case.
// Pieces that share any mark share a key, through every piece in between
// (p.png and P.png by name, P.png and a hard link of it by inode), so the
// groups are found over all pieces at once.
std::vector<std::string> piece_file_keys(const Template *templ, const ElementDirectory &directory) {
  const std::vector<Element *> &elements = templ->elements;
  std::vector<std::size_t> group(elements.size());
  auto root = [&](std::size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  std::unordered_map<std::string, std::size_t> first_with_mark;
  for (std::size_t i = 0; i < elements.size(); i++) {
    group[i] = i;
    for (const std::string &mark : piece_file_marks(directory, elements[i])) {
      const auto [known, added] = first_with_mark.emplace(mark, i);
      if (!added) group[root(i)] = root(known->second);
    }
  }
  std::vector<std::string> keys(elements.size());
  for (std::size_t i = 0; i < elements.size(); i++) keys[i] = std::to_string(root(i));
  return keys;
}

// The rows of the layout image that an element's piece reads: those above
// its bottom edge. An element outside the template reads none.
std::uint64_t rows_needed(const Template *templ, const Element *element) {
  if (element_out_of_bounds(templ, element)) return 0;
  return std::uint64_t(std::max<gint64>(gint64{element->y} + element->height, 0));
}

// Cuts and writes every element's piece from `*layout`, which `produce`
// (when given) loads while the jobs start on the pieces whose rows it has
// released; false when it failed. `all_written` tells whether every piece
// could be written.
bool export_pieces(const Template *templ, GdkPixbuf *const *layout, const char *outputdir,
                   unsigned jobs, SaveMode mode, const ProducePieces &produce, bool *all_written) {
  const ElementDirectory directory = open_element_directory(outputdir);
  const std::vector<Element *> &elements = templ->elements;
  // One job writes in template order anyway.
  const std::vector<std::string> keys =
      jobs > 1 ? piece_file_keys(templ, directory) : std::vector<std::string>();
  JobsPlan plan;
  plan.jobs = jobs;
  // A waiting result holds no pixels, so every piece may run ahead of the
  // first one that is not done, and the large ones go first.
  plan.window = UINT64_MAX;
  plan.costly_first = true;
  plan.key = [&](std::size_t i) { return keys.empty() ? std::string() : keys[i]; };
  plan.cost = [&](std::size_t i) { return pixel_piece_cost(element_pixels(elements[i])); };
  plan.batch_cost = kPixelBatchCost;
  if (produce) {
    plan.needs = [&](std::size_t i) { return rows_needed(templ, elements[i]); };
    plan.produce = produce;
  }
  *all_written = true;
  return run_pieces_in_order<PieceResult>(
      elements.size(), plan,
      [&](std::size_t i) { return export_piece(templ, *layout, directory, elements[i], mode); },
      [&](std::size_t i, PieceResult &result) {
        *all_written = report_piece(elements[i], result.outcome) && *all_written;
      },
      [](const PieceResult &result) {
        return result.outcome == PieceOutcome::not_saved && short_of_resources(result.error);
      });
}

}  // namespace

bool piece_path_is_jpeg(const char *path) {
  return g_str_has_suffix(path, ".jpg") || g_str_has_suffix(path, ".jpeg");
}

bool process(const Template *templ, GdkPixbuf *pixbuf, const char *outputdir, unsigned jobs,
             SaveMode mode) {
  LAYOUT_RETURN_VAL_IF_FAIL(templ != NULL, false);
  LAYOUT_RETURN_VAL_IF_FAIL(pixbuf != NULL, false);
  bool all_written = true;
  export_pieces(templ, &pixbuf, outputdir, jobs, mode, nullptr, &all_written);
  return all_written;
}

SliceResult slice_layout_image(const Template *templ, const char *image_path, const char *outputdir,
                               unsigned jobs, SaveMode mode) {
  if (jobs <= 1) {
    const PixbufPtr image(load_image_file(image_path));
    if (!image) return SliceResult::image_not_loaded;
    return process(templ, image.get(), outputdir, jobs, mode) ? SliceResult::all_written
                                                              : SliceResult::some_not_written;
  }
  // The image that the pieces are cut from, held from its first final rows
  // until every piece working on it has ended.
  PixbufPtr image;
  GdkPixbuf *layout = nullptr;
  const ProducePieces load = [&](const ReleasePieces &release) {
    const RowsDecoded rows_decoded = [&](GdkPixbuf *decoding, int rows) {
      if (!image) {
        image.reset(GDK_PIXBUF(g_object_ref(decoding)));
        layout = decoding;
      }
      release(std::uint64_t(rows));
    };
    PixbufPtr loaded(load_image_file(image_path, &rows_decoded));
    if (!loaded) return false;
    // The image whose rows were released is the loaded one; set here only
    // when none were, so that no piece has started on it yet.
    if (layout == nullptr) {
      layout = loaded.get();
      image = std::move(loaded);
    }
    return true;
  };
  bool all_written = true;
  if (!export_pieces(templ, &layout, outputdir, jobs, mode, load, &all_written))
    return SliceResult::image_not_loaded;
  return all_written ? SliceResult::all_written : SliceResult::some_not_written;
}
