// How fast the slicer decides on and strips alpha channels, and how long a
// whole cut of a large layout takes. The scan must stop at the first
// transparent pixel, and stripping must read each pixel once.
#include "alpha.h"
#include "pixbuf.h"
#include "slice.h"
#include "template.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

PixbufPtr layout_image(int size, guint32 fill) {
  PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size));
  gdk_pixbuf_fill(pixbuf.get(), fill);
  return pixbuf;
}

// A piece as the slicer cuts it: a view with the layout's wider rows.
void BM_ScanOpaquePiece(benchmark::State &state) {
  const int size = static_cast<int>(state.range(0));
  PixbufPtr layout = layout_image(size * 2, 0x336699FF);
  PixbufPtr piece(gdk_pixbuf_new_subpixbuf(layout.get(), size / 2, size / 2, size, size));
  for (auto _ : state) benchmark::DoNotOptimize(check_if_pixbuf_needs_alpha(piece.get()));
  state.SetBytesProcessed(state.iterations() * int64_t(size) * size * 4);
}
BENCHMARK(BM_ScanOpaquePiece)->Arg(256)->Arg(2048);

void BM_ScanTransparentCorner(benchmark::State &state) {
  const int size = static_cast<int>(state.range(0));
  PixbufPtr layout = layout_image(size, 0x33669900);
  for (auto _ : state) benchmark::DoNotOptimize(check_if_pixbuf_needs_alpha(layout.get()));
}
BENCHMARK(BM_ScanTransparentCorner)->Arg(2048);

void BM_StripPiece(benchmark::State &state) {
  const int size = static_cast<int>(state.range(0));
  PixbufPtr layout = layout_image(size * 2, 0x336699FF);
  PixbufPtr piece(gdk_pixbuf_new_subpixbuf(layout.get(), size / 2, size / 2, size, size));
  for (auto _ : state) PixbufPtr stripped(strip_alpha_from_pixbuf(piece.get()));
  state.SetBytesProcessed(state.iterations() * int64_t(size) * size * 4);
}
BENCHMARK(BM_StripPiece)->Arg(256)->Arg(2048);

// 256 opaque pieces of 128 × 128 from a 2048 × 2048 layout, written as PNG.
void BM_SliceLayout(benchmark::State &state) {
  PixbufPtr layout = layout_image(2048, 0x336699FF);
  Template templ;
  templ.width = templ.height = 2048;
  for (int i = 0; i < 256; i++) {
    Element *element = new Element();
    element->name = "piece" + std::to_string(i) + ".png";
    element->x = (i % 16) * 128;
    element->y = (i / 16) * 128;
    element->width = element->height = 128;
    templ.elements.push_back(element);
  }
  TempDir dir;
  // process prints a line per piece; keep them out of the report.
  GPrintFunc previous = g_set_print_handler([](const gchar *) {});
  for (auto _ : state) benchmark::DoNotOptimize(process(&templ, layout.get(), dir.path().c_str()));
  g_set_print_handler(previous);
  for (Element *element : templ.elements) delete element;
}
BENCHMARK(BM_SliceLayout)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
