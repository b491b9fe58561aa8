// Fuzz target: the banded PNG writer's row and band arithmetic. Any image
// of up to 32 × 32 pixels, any band size and number of jobs: the file must
// decode to the image's very pixels, with one image data chunk a band, and
// be the same bytes as with one job.
#include "imageio/png_bands.h"

#include "tests/support/fuzz_input.h"
#include "tests/support/images.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string written(GdkPixbuf *image, unsigned jobs, std::size_t band_bytes) {
  std::string bytes;
  if (!write_png_in_bands(
          image, jobs,
          [&](const char *data, std::size_t size) {
            bytes.append(data, size);
            return true;
          },
          kPngDefaultLevel, band_bytes))
    abort();
  return bytes;
}

std::size_t image_data_chunks(const std::string &png) {
  std::size_t count = 0;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t(guint8(png[at])) << 24 |
                               std::size_t(guint8(png[at + 1])) << 16 |
                               std::size_t(guint8(png[at + 2])) << 8 | guint8(png[at + 3]);
    if (png.compare(at + 4, 4, "IDAT") == 0) count++;
    at += 12 + length;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool set_up = (set_up_layout_fuzzing(), true);
  (void)set_up;
  FuzzInput input{data, size};
  const std::size_t band_bytes = std::size_t(input.small(255)) * input.small(64);
  const unsigned jobs = unsigned(input.small(6));
  PixbufPtr image = fuzz_image(input);
  if (!image) return 0;

  const std::string one = written(image.get(), 1, band_bytes);
  if (written(image.get(), jobs, band_bytes) != one) abort();
  PixbufPtr back = decode_png(one);
  if (!back) abort();
  const int width = gdk_pixbuf_get_width(image.get()), height = gdk_pixbuf_get_height(image.get());
  const int channels = gdk_pixbuf_get_n_channels(image.get());
  if (gdk_pixbuf_get_width(back.get()) != width || gdk_pixbuf_get_height(back.get()) != height ||
      gdk_pixbuf_get_n_channels(back.get()) != channels)
    abort();
  for (int y = 0; y < height; y++)
    if (memcmp(gdk_pixbuf_read_pixels(image.get()) + y * gdk_pixbuf_get_rowstride(image.get()),
               gdk_pixbuf_read_pixels(back.get()) + y * gdk_pixbuf_get_rowstride(back.get()),
               std::size_t(width) * channels) != 0)
      abort();
  const std::uint64_t rows = png_rows_per_band(std::uint64_t(width) * channels, band_bytes);
  if (image_data_chunks(one) != (height + rows - 1) / rows) abort();
  return 0;
}
