#include "tests/support/fuzz_input.h"

#include <cstdlib>
#include <filesystem>

namespace {

void print_nothing(const gchar *) {}

// A critical report is a fault of the target: it is logged and ends the run
// with abort(), whose signal the fuzzer catches to keep the input. (GLib's
// own fatal criticals end it with SIGTRAP, which the fuzzer does not catch.)
void abort_on_critical(const gchar *domain, GLogLevelFlags level, const gchar *message,
                       gpointer data) {
  g_log_default_handler(domain, level, message, data);
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) abort();
}

}  // namespace

void set_up_layout_fuzzing(GPrintFunc print_handler) {
  g_set_print_handler(print_handler ? print_handler : print_nothing);
  g_set_printerr_handler(print_nothing);
  g_log_set_default_handler(abort_on_critical, nullptr);
}

uint8_t FuzzInput::byte() {
  if (size == 0) return 0;
  size--;
  return *data++;
}

int32_t FuzzInput::int32() {
  uint32_t value = 0;
  for (int i = 0; i < 4; i++) value = value << 8 | byte();
  return static_cast<int32_t>(value);
}

std::string FuzzInput::text(size_t longest) {
  std::string result;
  while (result.size() < longest) {
    const uint8_t c = byte();
    if (c == 0) break;
    result += static_cast<char>(c);
  }
  return result;
}

PixbufPtr fuzz_image(FuzzInput &input) {
  const bool alpha = input.byte() & 1;
  const int width = input.small(32);
  const int height = input.small(32);
  PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
  if (!image) abort();
  const int channels = gdk_pixbuf_get_n_channels(image.get());
  const int rowstride = gdk_pixbuf_get_rowstride(image.get());
  guint8 *pixels = gdk_pixbuf_get_pixels(image.get());
  for (int y = 0; y < height; y++)
    for (int i = 0; i < width * channels; i++) pixels[y * rowstride + i] = input.byte();
  return image;
}

const std::string &fuzz_scratch_directory() {
  static const std::string path = [] {
    g_autofree gchar *made = g_dir_make_tmp("theme-tools-fuzz-XXXXXX", nullptr);
    if (made == nullptr) abort();
    return std::string(made);
  }();
  static const struct Remover {
    ~Remover() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } remover;
  return path;
}
