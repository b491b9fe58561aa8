// The DirectFB backend's screen in memory: DirectFB's dummy system, whose
// primary surface lies in system memory, read back through a lock.
#include "recovery_menu/screen_memory.h"

#include "recovery_menu/directfb/directfb_objects.h"
#include "recovery_menu/screen.h"

#include <string>

namespace {

// Repeats the top bits of a 5- or 6-bit channel in the low bits that the shift leaves empty, so
// that full scale stays full: 31 gives 248 | 7 = 255, and 0 stays 0. A length of 8 passes the
// value through.
std::uint8_t widened(std::uint32_t bits, int length) {
  return static_cast<std::uint8_t>(length == 5   ? (bits << 3) | (bits >> 2)
                                   : length == 6 ? (bits << 2) | (bits >> 4)
                                                 : bits);
}

}  // namespace

void open_memory_screen(int width, int height, int bits_per_pixel) {
  const char *format = bits_per_pixel == 16 ? "RGB16" : bits_per_pixel == 24 ? "RGB24" : "RGB32";
  std::string words = "--dfb:system=dummy,quiet,mode=" + std::to_string(width) + "x" +
                      std::to_string(height) + ",pixelformat=" + format;
  char program[] = "screens";
  // Laid out like main's arguments, closing null included, because take_screen_options reads a
  // command line. The pointers reach into the local buffers program and words.
  char *arguments[] = {program, &words[0], nullptr};
  int count = 2;
  char **vector = arguments;
  take_screen_options(count, vector);
  DeviceList devices;
  open_screen(devices);
}

std::vector<std::uint8_t> memory_screen_rgb() {
  int width = 0, height = 0;
  primary->GetSize(primary, &width, &height);
  DFBSurfacePixelFormat format = DSPF_UNKNOWN;
  primary->GetPixelFormat(primary, &format);
  void *data = nullptr;
  int pitch = 0;
  std::vector<std::uint8_t> rgb;
  // The back buffer: what has been drawn since the last flip.
  if (primary->Lock(primary, static_cast<DFBSurfaceLockFlags>(DSLF_READ | DSLF_WRITE), &data,
                    &pitch) != DFB_OK)
    return rgb;
  const int size = DFB_BYTES_PER_PIXEL(format);
  rgb.reserve(std::size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    // Rows lie pitch bytes apart, which can be more than width * size, so each row is found from
    // the pitch.
    const auto *row = static_cast<const std::uint8_t *>(data) + std::size_t(y) * pitch;
    for (int x = 0; x < width; ++x) {
      std::uint32_t value = 0;
      // Low byte first: the RGB16 bytes 00 F8 give 0xF800, whose red is 31 and whose green and
      // blue are 0.
      for (int i = 0; i < size; ++i) value |= std::uint32_t(row[x * size + i]) << (8 * i);
      if (format == DSPF_RGB16) {
        rgb.insert(rgb.end(), {widened(value >> 11, 5), widened((value >> 5) & 0x3F, 6),
                               widened(value & 0x1F, 5)});
      } else {
        // The masks drop the fourth byte of a 32-bit pixel, which holds no color.
        rgb.insert(rgb.end(), {widened((value >> 16) & 0xFF, 8), widened((value >> 8) & 0xFF, 8),
                               widened(value & 0xFF, 8)});
      }
    }
  }
  primary->Unlock(primary);
  return rgb;
}
