// Micro-benchmarks of the slicer's pixel passes and the template reader, each
// beside the plain pass that bounds it: the alpha scan beside a read of every
// byte, the strip beside a memcpy, the template reader beside a bare GKeyFile
// load of the same file.
#include "bench/workload.h"
#include "imageio/glib_ptr.h"
#include "layout/template.h"
#include "slicer/alpha.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A fully opaque side × side piece, so that the scan has to read all of it.
GdkPixbuf *opaque_piece(int side) {
  static std::map<int, PixbufPtr> pieces;
  PixbufPtr &piece = pieces[side];
  if (!piece) {
    piece.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side));
    gdk_pixbuf_fill(piece.get(), 0x336699FF);
  }
  return piece.get();
}

size_t piece_bytes(GdkPixbuf *piece) {
  return size_t(gdk_pixbuf_get_rowstride(piece)) * gdk_pixbuf_get_height(piece);
}

void BM_AlphaScan(benchmark::State &state) {
  GdkPixbuf *piece = opaque_piece(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(check_if_pixbuf_needs_alpha(piece));
  state.SetBytesProcessed(state.iterations() * piece_bytes(piece));
}
BENCHMARK(BM_AlphaScan)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_ReadEveryByte(benchmark::State &state) {
  GdkPixbuf *piece = opaque_piece(static_cast<int>(state.range(0)));
  const guint8 *bytes = gdk_pixbuf_read_pixels(piece);
  const size_t count = piece_bytes(piece);
  for (auto _ : state) {
    guint8 all = 0xFF;
    for (size_t i = 0; i < count; i++) all &= bytes[i];
    benchmark::DoNotOptimize(all);
  }
  state.SetBytesProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadEveryByte)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_Strip(benchmark::State &state) {
  GdkPixbuf *piece = opaque_piece(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    PixbufPtr stripped(strip_alpha_from_pixbuf(piece));
    benchmark::DoNotOptimize(stripped.get());
  }
  state.SetBytesProcessed(state.iterations() * piece_bytes(piece));
}
BENCHMARK(BM_Strip)->Arg(4096)->Unit(benchmark::kMillisecond);

// The strip's pass alone, into one buffer kept for every pass.
void BM_StripRows(benchmark::State &state) {
  GdkPixbuf *piece = opaque_piece(static_cast<int>(state.range(0)));
  const int side = gdk_pixbuf_get_width(piece);
  std::vector<guint8> packed(size_t(side) * side * 3);
  for (auto _ : state) {
    strip_alpha_rows(gdk_pixbuf_read_pixels(piece), gdk_pixbuf_get_rowstride(piece), side, side,
                     packed.data());
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetBytesProcessed(state.iterations() * piece_bytes(piece));
}
BENCHMARK(BM_StripRows)->Arg(4096)->Unit(benchmark::kMillisecond);

// Into a buffer allocated for each copy, as the strip's result is: above the
// C library's mmap threshold (32 MiB at most) that is fresh pages from the
// kernel every time.
void BM_Memcpy(benchmark::State &state) {
  GdkPixbuf *piece = opaque_piece(static_cast<int>(state.range(0)));
  const size_t count = piece_bytes(piece);
  for (auto _ : state) {
    gchar *copy = static_cast<gchar *>(g_malloc(count));
    memcpy(copy, gdk_pixbuf_read_pixels(piece), count);
    // By value: an asm that may change the pointer itself would lose it.
    benchmark::DoNotOptimize(static_cast<const gchar *>(copy));
    g_free(copy);
  }
  state.SetBytesProcessed(state.iterations() * count);
}
BENCHMARK(BM_Memcpy)->Arg(4096)->Unit(benchmark::kMillisecond);

// Into one buffer kept for every copy, beside BM_StripRows.
void BM_MemcpyReused(benchmark::State &state) {
  GdkPixbuf *piece = opaque_piece(static_cast<int>(state.range(0)));
  const size_t count = piece_bytes(piece);
  std::vector<guint8> copy(count);
  for (auto _ : state) {
    memcpy(copy.data(), gdk_pixbuf_read_pixels(piece), count);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * count);
}
BENCHMARK(BM_MemcpyReused)->Arg(4096)->Unit(benchmark::kMillisecond);

// W2's templates, written once into a scratch directory.
const std::string &template_file(int count) {
  static TempDir dir;
  static std::map<int, std::string> files;
  auto found = files.find(count);
  if (found != files.end()) return found->second;
  std::string path = dir.file("w2-" + std::to_string(count) + ".ini");
  write_template(make_workload(65536, 65536, count, 512, 32, 2), path);
  return files[count] = path;
}

void BM_ReadTemplate(benchmark::State &state) {
  const std::string &path = template_file(static_cast<int>(state.range(0)));
  for (auto _ : state) free_template(read_template(path.c_str()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadTemplate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_KeyFileLoad(benchmark::State &state) {
  const std::string &path = template_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    g_autoptr(GKeyFile) key_file = g_key_file_new();
    benchmark::DoNotOptimize(
        g_key_file_load_from_file(key_file, path.c_str(), G_KEY_FILE_NONE, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeyFileLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The least any reader built on GKeyFile does: the load, then each element's
// words as GKeyFile splits them, with nothing made of them.
void BM_KeyFileLists(benchmark::State &state) {
  const std::string &path = template_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    g_autoptr(GKeyFile) key_file = g_key_file_new();
    g_key_file_load_from_file(key_file, path.c_str(), G_KEY_FILE_NONE, nullptr);
    g_key_file_set_list_separator(key_file, ',');
    g_auto(GStrv) keys = g_key_file_get_keys(key_file, "Elements", nullptr, nullptr);
    for (gchar **key = keys; key && *key; key++) {
      g_auto(GStrv) words =
          g_key_file_get_string_list(key_file, "Elements", *key, nullptr, nullptr);
      benchmark::DoNotOptimize(words);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeyFileLists)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
