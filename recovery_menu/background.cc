/*
 * Checks a header picture's size and computes its memory in 64 bits, and reports load failures.
 */
#include "recovery_menu/background.h"

#include "base/image_bound.h"

#include <cstdio>

namespace {

constexpr std::uint64_t kArgbBytes = 4;

}  // namespace

bool background_size_acceptable(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  return std::uint64_t(width) * std::uint64_t(height) <= kMaxImagePixels;
}

// Sizes must be positive, as a negative one converts to a huge count. 800 by 600 at 4 bytes gives
// 480000 * 12 = 5760000.
std::uint64_t background_bytes(int width, int height, int screen_bytes_per_pixel) {
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  return pixels * (2 * kArgbBytes + std::uint64_t(screen_bytes_per_pixel));
}

void report_background(const char *path, const char *reason) {
  std::fprintf(stderr, "Couldn't load image from file '%s': %s\n", path, reason);
}
