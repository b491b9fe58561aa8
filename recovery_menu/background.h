// Whether the header picture may be decoded at all, from the size its header
// claims.
#pragma once

// The header picture is decoded whole, at its own size, before the screen
// shows the part of it that fits. A picture larger than the screen is cut at
// the screen's edges, but its header can claim any size, and decoding costs
// memory for every pixel it claims.
constexpr long long kBackgroundPixelsPerScreen = 4;

// True when a picture of the given size may be decoded: it has pixels, and no
// more of them than kBackgroundPixelsPerScreen screens hold.
bool background_size_acceptable(int width, int height, int screen_width, int screen_height);
