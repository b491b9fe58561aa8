// The largest image that the programs decode, shared by the layout tools'
// image loader and the recovery menu's header picture. Free of any image
// library, so that the menu's side can include it.
#pragma once

#include <cstdint>

// The most pixels an image may have: 2^28, as in 16384 × 16384 (1 GiB of
// RGBA pixels). The size is read from the file's header before any pixel is
// decoded.
constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;
