#include "slicer/slice.h"

#include "base/jobs.h"
#include "base/memory.h"
#include "fileio/element_path.h"
#include "fileio/save.h"
#include "fileio/unchanged.h"
#include "imageio/glib_ptr.h"
#include "imageio/image_file.h"
#include "layout/check.h"
#include "layout/element_jobs.h"
#include "layout/messages.h"
#include "layout/rect.h"
#include "slicer/alpha.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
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

// The piece to be saved by its name's format: JPEG at quality 99, else
// PNG as the options say.
ImageToSave piece_to_save(GdkPixbuf *piece, const char *name, const SliceOptions &options) {
  static char quality_key[] = "quality";
  static char quality_value[] = "99";
  static char *keys[] = {quality_key, nullptr};
  static char *values[] = {quality_value, nullptr};
  if (piece_path_is_jpeg(name)) return ImageToSave{piece, "jpeg", keys, values, nullptr};
  return png_to_save(piece, options.png);
}

// While the jobs start on pieces before the layout image is whole, which it
// may turn out not to be: no piece is put in place until it is known
// whole, so that a bad one leaves every file as it was, as with one job.
// Meanwhile encoded pieces wait in memory, together up to twice the largest
// piece's RGBA pixels a job, or kHeldBytesPerJob a job when that is more
// (their memory is claimed before they are encoded). A piece that finds no
// room, or whose file a later piece writes again, waits for the image
// before it is written.
constexpr std::uint64_t kHeldBytesPerJob = std::uint64_t{2} << 20;

// A piece encoded before the image was whole: its bytes alone, and once
// written, how that went.
struct HeldPiece {
  const Element *element;
  ImageToSave image;
  bool saved = false;
  int error = 0;  // errno of a piece not saved
};

struct EarlyPieces {
  std::mutex lock;
  std::condition_variable settled;
  enum class Layout { decoding, whole, bad } layout = Layout::decoding;
  std::uint64_t room = 0;           // bytes that encoded pieces may still take
  std::vector<char> written_again;  // by element: a later piece writes its file too
  // Added to at the end only, so that the pieces already there stay where
  // they are; the first `written` were put in place as the image was found
  // whole, the rest are put in place in their turn.
  std::deque<HeldPiece> held;
  std::size_t written = 0;
};

EarlyPieces::Layout layout_state(EarlyPieces &early) {
  std::lock_guard<std::mutex> guard(early.lock);
  return early.layout;
}

EarlyPieces::Layout wait_for_layout(EarlyPieces &early) {
  std::unique_lock<std::mutex> guard(early.lock);
  early.settled.wait(guard, [&] { return early.layout != EarlyPieces::Layout::decoding; });
  return early.layout;
}

void settle_layout(EarlyPieces &early, bool whole) {
  {
    std::lock_guard<std::mutex> guard(early.lock);
    early.layout = whole ? EarlyPieces::Layout::whole : EarlyPieces::Layout::bad;
  }
  early.settled.notify_all();
}

// Takes `bytes` of the room, or gives them back when negative; false when
// they are not there.
bool take_room(EarlyPieces &early, std::int64_t bytes) {
  std::lock_guard<std::mutex> guard(early.lock);
  if (bytes > 0 && std::uint64_t(bytes) > early.room) return false;
  early.room -= bytes;
  return true;
}

// What became of one element, for its messages.
enum class PieceOutcome {
  out_of_bounds,
  not_cut,
  leaves_directory,
  link_leads_out,
  not_saved,
  saved,
  held
};

struct PieceResult {
  PieceOutcome outcome = PieceOutcome::saved;
  int error = 0;         // errno of a piece not saved
  std::size_t held = 0;  // where a held piece is in EarlyPieces::held
};

// A piece that could not be saved: through another user's link that leads
// out of the directory (EXDEV, element_path.h), or for another reason.
PieceOutcome not_saved_outcome(int error) {
  return error == EXDEV ? PieceOutcome::link_leads_out : PieceOutcome::not_saved;
}

// Encodes the piece into memory now, while the layout image is still being
// decoded, unless --compare finds its file unchanged; false when there is
// no room for it, and it must wait for the image instead.
bool hold_encoded(GdkPixbuf *piece, const ElementDirectory &directory, const Element *element,
                  const SliceOptions &options, EarlyPieces &early, PieceResult *result) {
  ImageToSave image = piece_to_save(piece, element->name.c_str(), options);
  // Reading the file hurts nothing, whatever the image turns out to be.
  if (options.mode == SaveMode::keep_unchanged &&
      image_beneath_unchanged(directory, element->name.c_str(), &image)) {
    result->outcome = PieceOutcome::saved;
    return true;
  }
  const std::uint64_t most = largest_png_file(
      gdk_pixbuf_get_width(piece), gdk_pixbuf_get_height(piece), gdk_pixbuf_get_n_channels(piece));
  if (!take_room(early, std::int64_t(most))) return false;
  {
    const MemoryClaim claim(most);
    if (!claim || !encode_in_memory(&image)) {
      take_room(early, -std::int64_t(most));
      return false;
    }
  }
  take_room(early, std::int64_t(image.size) - std::int64_t(most));
  // They wait in no more memory than they take.
  image.bytes.reset(static_cast<gchar *>(g_realloc(image.bytes.release(), image.size)));
  image.pixbuf = nullptr;  // the bytes are all that is written
  std::lock_guard<std::mutex> guard(early.lock);
  result->outcome = PieceOutcome::held;
  result->held = early.held.size();
  early.held.push_back({element, std::move(image)});
  return true;
}

// Everything one element needs but its messages: the bounds test, the cut,
// the name test, the alpha step and the file. With several jobs this runs on
// a worker thread: it only reads the template, the output directory's
// descriptor and the shared layout image (a view takes a reference on it,
// which GObject counts atomically; while the image is still being decoded,
// only rows already final are read) and otherwise touches its own piece,
// copy and file alone. The GLib and GdkPixbuf calls made here
// (gdk_pixbuf_new_subpixbuf, the pixel accessors, g_try_malloc_n,
// gdk_pixbuf_new_from_data, the encoders behind save_image_beneath,
// g_object_unref) are safe on any thread, and so are the memory claims.
// `early` is there while the image may still turn out bad.
PieceResult export_piece(const Template *templ, GdkPixbuf *layout,
                         const ElementDirectory &directory, std::size_t index,
                         const SliceOptions &options, EarlyPieces *early) {
  const Element *element = templ->elements[index];
  if (element_out_of_bounds(templ, element)) return {PieceOutcome::out_of_bounds};
  PixbufPtr piece = cut_piece(layout, element);
  if (!piece) return {PieceOutcome::not_cut};
  if (element_name_leaves_directory(element->name.c_str())) return {PieceOutcome::leaves_directory};
  errno = 0;
  if (piece_loses_alpha(piece.get(), element)) piece.reset(strip_alpha_from_pixbuf(piece.get()));
  if (!piece) return {PieceOutcome::not_saved, errno};
  PieceResult result;
  if (early) {
    EarlyPieces::Layout layout_now = layout_state(*early);
    if (layout_now == EarlyPieces::Layout::decoding) {
      if (!early->written_again[index] &&
          hold_encoded(piece.get(), directory, element, options, *early, &result))
        return result;
      layout_now = wait_for_layout(*early);
    }
    // The pieces of a bad image are never finished.
    if (layout_now == EarlyPieces::Layout::bad) return result;
  }
  errno = 0;
  ImageToSave image = piece_to_save(piece.get(), element->name.c_str(), options);
  if (!save_image_beneath(directory, element->name.c_str(), &image, options.mode))
    return {not_saved_outcome(errno), errno};
  return result;
}

// Puts in place a piece that was encoded before the layout image was known
// whole. Its bytes are kept for another try in its turn when it was short
// of resources beside the other pieces.
void put_held_piece(const ElementDirectory &directory, HeldPiece &held) {
  errno = 0;
  held.saved = save_image_beneath(directory, held.element->name.c_str(), &held.image);
  held.error = errno;
  if (held.saved || !short_of_resources(held.error)) held.image.bytes.reset();
}

// Puts in place, on the jobs, the pieces held while the layout image was
// decoded, now that it is known whole.
void put_held_pieces(const ElementDirectory &directory, unsigned jobs, EarlyPieces &early) {
  std::vector<HeldPiece *> pieces;
  {
    std::lock_guard<std::mutex> guard(early.lock);
    for (HeldPiece &held : early.held) pieces.push_back(&held);
  }
  JobsPlan plan = tool_jobs_plan(jobs);
  plan.window = UINT64_MAX;
  plan.batch_cost = 16;  // a few files to a job at a time
  run_pieces_in_order(
      pieces.size(), plan,
      [&](std::size_t i) {
        put_held_piece(directory, *pieces[i]);
        return true;
      },
      [](std::size_t) {});
  early.written = pieces.size();
}

// A held piece in its turn: put in place now when it was held after the
// others were put in place, and again alone when it was short of resources
// beside the other pieces.
PieceOutcome held_piece_outcome(const ElementDirectory &directory, EarlyPieces &early,
                                std::size_t index) {
  HeldPiece *held;
  {
    std::lock_guard<std::mutex> guard(early.lock);
    held = &early.held[index];
  }
  if (index >= early.written) put_held_piece(directory, *held);
  if (!held->saved && short_of_resources(held->error))
    run_alone([&] { put_held_piece(directory, *held); });
  held->image.bytes.reset();
  return held->saved ? PieceOutcome::saved : not_saved_outcome(held->error);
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
    case PieceOutcome::held:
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
// could be written. `early` is there while the image may still turn out
// bad.
bool export_pieces(const Template *templ, GdkPixbuf *const *layout, const char *outputdir,
                   const SliceOptions &options, const ProducePieces &produce, EarlyPieces *early,
                   bool *all_written) {
  const ElementDirectory directory = open_element_directory(outputdir);
  const std::vector<Element *> &elements = templ->elements;
  // One job writes in template order anyway.
  const std::vector<std::string> keys =
      options.jobs > 1 ? piece_file_keys(templ, directory) : std::vector<std::string>();
  if (early) {
    std::uint64_t largest = kHeldBytesPerJob;
    for (const Element *element : elements)
      if (!element_out_of_bounds(templ, element))
        largest = std::max(largest, 8 * element_pixels(element));
    early->room = options.jobs * largest;
    early->written_again.assign(elements.size(), 0);
    std::unordered_map<std::string, std::size_t> last_of_key;
    for (std::size_t i = 0; i < keys.size(); i++) {
      const auto [last, first] = last_of_key.try_emplace(keys[i], i);
      if (!first) early->written_again[std::exchange(last->second, i)] = 1;
    }
  }
  // A waiting result holds no pixels, and encoded bytes only within the
  // room above, so every piece may run ahead of the first one that is not
  // done, and the large ones go first.
  JobsPlan plan = element_jobs_plan(elements, options.jobs, UINT64_MAX);
  plan.costly_first = true;
  plan.key = [&](std::size_t i) { return keys.empty() ? std::string() : keys[i]; };
  if (produce) {
    plan.needs = [&](std::size_t i) { return rows_needed(templ, elements[i]); };
    // Once the image is whole, the pieces held meanwhile go into place.
    plan.produce = [&](const ReleasePieces &release) {
      if (!produce(release)) return false;
      if (early) put_held_pieces(directory, options.jobs, *early);
      return true;
    };
  }
  *all_written = true;
  return run_pieces_in_order<PieceResult>(
      elements.size(), plan,
      [&](std::size_t i) { return export_piece(templ, *layout, directory, i, options, early); },
      [&](std::size_t i, PieceResult &result) {
        if (result.outcome == PieceOutcome::held)
          result.outcome = held_piece_outcome(directory, *early, result.held);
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

bool process(const Template *templ, GdkPixbuf *pixbuf, const char *outputdir,
             const SliceOptions &options) {
  LAYOUT_RETURN_VAL_IF_FAIL(templ != NULL, false);
  LAYOUT_RETURN_VAL_IF_FAIL(pixbuf != NULL, false);
  bool all_written = true;
  export_pieces(templ, &pixbuf, outputdir, options, nullptr, nullptr, &all_written);
  return all_written;
}

SliceResult slice_layout_image(const Template *templ, const char *image_path, const char *outputdir,
                               const SliceOptions &options) {
  if (options.jobs <= 1) {
    const PixbufPtr image(load_image_file(image_path));
    if (!image) return SliceResult::image_not_loaded;
    return process(templ, image.get(), outputdir, options) ? SliceResult::all_written
                                                           : SliceResult::some_not_written;
  }
  // The image that the pieces are cut from, held from its first final rows
  // until every piece working on it has ended.
  PixbufPtr image;
  GdkPixbuf *layout = nullptr;
  EarlyPieces early;
  const ProducePieces load = [&](const ReleasePieces &release) {
    const RowsDecoded rows_decoded = [&](GdkPixbuf *decoding, int rows) {
      if (!image) {
        image.reset(GDK_PIXBUF(g_object_ref(decoding)));
        layout = decoding;
      }
      release(std::uint64_t(rows));
    };
    PixbufPtr loaded(load_image_file(image_path, &rows_decoded));
    settle_layout(early, bool(loaded));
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
  if (!export_pieces(templ, &layout, outputdir, options, load, &early, &all_written))
    return SliceResult::image_not_loaded;
  return all_written ? SliceResult::all_written : SliceResult::some_not_written;
}
