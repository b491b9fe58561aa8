// A Linux frame buffer device: its mode (set first where the driver allows
// it), its pixel layout from the offsets its driver reports, and its memory,
// into which a canvas of the same layout is copied row by row.
#pragma once

#include "base/unique_fd.h"
#include "recovery_menu/native/canvas.h"

#include <cstddef>
#include <string>

struct FrameBuffer {
  UniqueFd fd;
  std::uint8_t *memory = nullptr;
  std::size_t length = 0;
  int width = 0;
  int height = 0;
  PixelLayout layout{};
  std::size_t line_length = 0;
  std::size_t origin = 0;  // where the visible picture starts (panning)
};

// Opens the device; with a mode (width and height above 0), sets it first,
// and where the driver refuses, puts a line in `warning` and keeps the
// current mode. False, with the reason in `why`, when there is no frame
// buffer the menu can draw on.
bool open_frame_buffer(const std::string &path, int width, int height, FrameBuffer &frame_buffer,
                       std::string &why, std::string &warning);

// The canvas (of the frame buffer's size and layout) onto the screen.
void show_on_frame_buffer(FrameBuffer &frame_buffer, const Canvas &canvas);

void close_frame_buffer(FrameBuffer &frame_buffer);
