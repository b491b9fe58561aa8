// What the fuzz targets share: the layout library set up to run quietly and
// to crash on any broken precondition, and a reader that turns the fuzzer's
// bytes into values, images and names.
#pragma once

#include "imageio/glib_ptr.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Drops everything the layout code prints (a handler can take it instead),
// and makes GLib criticals fatal: our own calls must never fail a
// precondition, whatever the input.
void set_up_layout_fuzzing(GPrintFunc print_handler = nullptr);

// Consumes the input front to back; past its end every value is 0.
struct FuzzInput {
  const uint8_t *data;
  size_t size;

  uint8_t byte();
  int32_t int32();
  // A value from 1 to `most`.
  int small(int most) { return 1 + byte() % most; }
  // Up to `longest` bytes, ending early at a zero byte.
  std::string text(size_t longest);
};

// An image of up to 32 × 32 pixels, RGB or RGBA, with samples from the input.
PixbufPtr fuzz_image(FuzzInput &input);

// A scratch directory that lives as long as the fuzzing process.
const std::string &fuzz_scratch_directory();
