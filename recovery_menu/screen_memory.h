// A screen in memory alone, for tests: the menu's screens drawn by either
// backend without a display, so that their pixels can be compared.
#pragma once

#include <cstdint>
#include <vector>

// Opens the screen (as open_screen does, without input devices) in memory,
// at the size and depth given: 16 (RGB565), 24 or 32 bits a pixel.
void open_memory_screen(int width, int height, int bits_per_pixel);

// What has been drawn and not yet flipped, 3 bytes a pixel (red, green,
// blue), row by row, each channel widened to 8 bits with its top bits
// repeated below.
std::vector<std::uint8_t> memory_screen_rgb();
