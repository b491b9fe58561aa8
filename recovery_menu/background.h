// Whether the header picture may be decoded at all, from the size its header
// claims, the memory its decoding takes, and the message when it can't be
// had. Each backend composes the picture itself (screen.h).
#pragma once

#include <cstdint>

// The header picture is decoded whole, at its own size, before the screen
// shows the part of it that fits: a picture larger than the screen is cut at
// the screen's edges. Its header can claim any size, so it is decoded only
// when it has pixels and no more of them than the layout tools take
// (kMaxImagePixels).
bool background_size_acceptable(int width, int height);

// The memory that composing a picture of the given size takes at once: the
// image provider's decoded copy and the picture's own surface, both ARGB,
// and the background surface in the screen's pixel format.
std::uint64_t background_bytes(int width, int height, int screen_bytes_per_pixel);

// The one line on standard error for a picture that can't be had, with the
// reason in the words of the backend's library.
void report_background(const char *path, const char *reason);
