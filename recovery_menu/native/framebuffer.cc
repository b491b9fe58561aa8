/*
 * Opens a frame buffer device, optionally changes its mode, checks that its format can be drawn
 * on, and maps its memory for copying whole pictures. The mode is set before the geometry is read,
 * so the stored sizes and offsets describe what the driver really uses. Showing a canvas needs a
 * successful open, and closing undoes both the mapping and the descriptor.
 */
#include "recovery_menu/native/framebuffer.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

ChannelField field_of(const fb_bitfield &field) {
  return ChannelField{static_cast<int>(field.offset), static_cast<int>(field.length)};
}

std::string mode_text(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Asks the driver for the mode; true when it took it.
bool set_mode(int fd, int width, int height) {
  fb_var_screeninfo var{};
  // The current settings are the starting point, so fields not changed below keep values the
  // driver knows.
  if (ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0) return false;
  // A virtual size equal to the visible one, with offsets of 0, leaves no panning.
  var.xres = var.xres_virtual = static_cast<unsigned>(width);
  var.yres = var.yres_virtual = static_cast<unsigned>(height);
  var.xoffset = var.yoffset = 0;
  var.activate = FB_ACTIVATE_NOW;
  if (ioctl(fd, FBIOPUT_VSCREENINFO, &var) != 0) return false;
  // Read back because a driver may accept the call and yet round the mode to another size.
  return ioctl(fd, FBIOGET_VSCREENINFO, &var) == 0 && int(var.xres) == width &&
         int(var.yres) == height;
}

}  // namespace

bool open_frame_buffer(const std::string &path, int width, int height, FrameBuffer &fb,
                       std::string &why, std::string &warning) {
  fb.fd.reset(open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fb.fd) {
    why = path + ": " + std::strerror(errno);
    return false;
  }
  // A refused mode is no failure: the warning is set and opening goes on with the mode in use.
  if (width > 0 && height > 0 && !set_mode(fb.fd.get(), width, height)) {
    warning = path + ": the driver does not take the mode " + mode_text(width, height) +
              "; the current mode stays";
  }
  // Read afresh whether or not a mode was set, since a refused request may still have changed
  // something.
  fb_var_screeninfo var{};
  fb_fix_screeninfo fix{};
  if (ioctl(fb.fd.get(), FBIOGET_VSCREENINFO, &var) != 0 ||
      ioctl(fb.fd.get(), FBIOGET_FSCREENINFO, &fix) != 0) {
    why = path + ": not a frame buffer (" + std::strerror(errno) + ")";
    return false;
  }
  fb.layout = PixelLayout{static_cast<int>(var.bits_per_pixel), field_of(var.red),
                          field_of(var.green), field_of(var.blue), field_of(var.transp)};
  if (fix.type != FB_TYPE_PACKED_PIXELS || fix.visual != FB_VISUAL_TRUECOLOR ||
      !layout_supported(fb.layout)) {
    why = path + ": a frame buffer of " + std::to_string(var.bits_per_pixel) +
          " bits a pixel that is not true colour at 16, 24 or 32 bits";
    return false;
  }
  // Completed only now, when the mode that really stays is known.
  if (!warning.empty()) warning += " (" + mode_text(int(var.xres), int(var.yres)) + ")";
  fb.width = static_cast<int>(var.xres);
  fb.height = static_cast<int>(var.yres);
  fb.line_length = fix.line_length;
  // With panning the picture starts inside the memory: a yoffset of 480 at 3200 bytes a line
  // begins at byte 1536000.
  fb.origin = std::size_t(var.yoffset) * fix.line_length +
              std::size_t(var.xoffset) * (var.bits_per_pixel / 8);
  fb.length = fix.smem_len;
  // The last row counts by its visible pixels, not its full line: 800x480 at 32 bits and 3200
  // bytes a line needs 479 * 3200 + 3200 = 1536000 bytes. A height of 0 would wrap here, but the
  // test below refuses it before the sum matters.
  const std::size_t needed = fb.origin + std::size_t(fb.height - 1) * fb.line_length +
                             std::size_t(fb.width) * (var.bits_per_pixel / 8);
  if (fb.width <= 0 || fb.height <= 0 || needed > fb.length) {
    why = path + ": the frame buffer's memory does not hold its mode";
    return false;
  }
  void *memory = mmap(nullptr, fb.length, PROT_READ | PROT_WRITE, MAP_SHARED, fb.fd.get(), 0);
  if (memory == MAP_FAILED) {
    why = path + ": " + std::strerror(errno);
    return false;
  }
  fb.memory = static_cast<std::uint8_t *>(memory);
  return true;
}

void show_on_frame_buffer(FrameBuffer &fb, const Canvas &canvas) {
  // A canvas of fewer rows leaves the rest of the screen as it was.
  const int rows = std::min(fb.height, canvas.height);
  for (int y = 0; y < rows; ++y) {
    // Source and target step by their own line lengths, as the driver may pad its lines. The
    // canvas's full stride is copied, so it must fit within a line of the frame buffer.
    std::memcpy(fb.memory + fb.origin + std::size_t(y) * fb.line_length,
                canvas.bytes.data() + std::size_t(y) * canvas.stride, std::size_t(canvas.stride));
  }
}

// Also fit for a failed open or a second call: the pointer is null then and the unmapping is
// skipped.
void close_frame_buffer(FrameBuffer &fb) {
  if (fb.memory) munmap(fb.memory, fb.length);
  fb.memory = nullptr;
  fb.fd.reset();
}
