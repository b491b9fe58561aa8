#include "recovery_menu/background.h"

bool background_size_acceptable(int width, int height, int screen_width, int screen_height) {
  if (width <= 0 || height <= 0) return false;
  const long long screen_pixels = static_cast<long long>(screen_width) * screen_height;
  return static_cast<long long>(width) * height <= kBackgroundPixelsPerScreen * screen_pixels;
}
