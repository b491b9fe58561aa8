// The scan of a GIF file: its blocks up to the end of its first image, the
// pixels that image's codes give, and what of it the decoder reads.
#include "base/fd_io.h"
#include "base/image_bound.h"
#include "imageio/image_scan_state.h"

#include <algorithm>
#include <cstring>

namespace {

// The one extension that changes the first image's pixels: its
// transparent colour.
constexpr guint8 kGraphicControl = 0xF9;

// Entries of the colour table that a GIF flags byte announces, 3 bytes each.
std::uint64_t gif_colour_bytes(guint8 flags) {
  return (flags & 0x80) ? 3 * (std::uint64_t{2} << (flags & 7)) : 0;
}

// The code table as the image library's decoder starts it, for codes of
// `code_size` bits at first (one more than the file's minimum code size).
void start_codes(GifCodes &c, int code_size) {
  c.first_size = c.size = code_size;
  c.clear = 1 << (code_size - 1);
  c.end = c.clear + 1;
  c.table_size = c.end + 1;
  std::fill(c.lengths, c.lengths + c.table_size, guint16{1});
  c.last = c.clear;
}

// Takes one whole code as the decoder does, counting the pixels it writes.
void take_code(GifCodes &c, std::uint64_t pixels) {
  if (c.code == c.end) {
    c.stopped = true;
    return;
  }
  if (c.code == c.clear) {
    c.table_size = c.end + 1;
    c.size = c.first_size;
  } else {
    // Each code but the first after a clear adds one that extends the
    // code before it by a pixel.
    if (c.last != c.clear && c.table_size < GifCodes::kMostCodes) {
      c.lengths[c.table_size] = guint16(c.lengths[c.last] + 1);
      c.table_size++;
      if (c.table_size == 1 << c.size && c.size < 12) c.size++;
    }
    if (c.code >= c.table_size) {
      // The decoder stops, and the rest of its pixels are whatever its
      // buffer held.
      c.stopped = c.bad = true;
      return;
    }
    c.pixels += c.lengths[c.code];
  }
  c.last = c.code;
  if (c.pixels >= pixels) c.stopped = true;
}

// Codes are packed from the low bits of each byte up.
void count_pixels(GifCodes &c, const guint8 *data, std::size_t size, std::uint64_t pixels) {
  for (std::size_t i = 0; i < size && !c.stopped; i++) {
    unsigned byte = data[i];
    for (int available = 8; available > 0 && !c.stopped;) {
      const int bits = std::min(c.size - c.code_bits, available);
      c.code |= int(byte & ((1u << bits) - 1)) << c.code_bits;
      byte >>= bits;
      available -= bits;
      c.code_bits += bits;
      if (c.code_bits < c.size) continue;
      take_code(c, pixels);
      c.code = c.code_bits = 0;
    }
  }
}

}  // namespace

std::uint64_t gif_data_limit(std::uint64_t pixels) {
  // Codes of at most 12 bits, one for each pixel and as many again to clear
  // the code table, and a little more.
  return 3 * pixels + 65536;
}

// A GIF file is its header (the screen's size and colour table), then
// extensions and images, each extension a label and sub-blocks, each image a
// descriptor, a colour table, the code size and sub-blocks; a sub-block of
// size 0 ends them. The decoder, like the scan, skips any other byte where a
// block starts. Only the first image is read, and only what bears on its
// pixels is held for the decoder: not the comment, application and
// plain-text extensions, which its decoder would copy again for each block.
void scan_gif(ImageScanState &s, const guint8 *data, std::size_t size, std::string *decoder) {
  const bool ended_before = s.ended;
  const auto pixels = [&s] { return std::uint64_t{s.image_width} * s.image_height; };
  std::size_t i = 0;
  auto hold = [&](std::size_t from) {
    if (decoder != nullptr) s.held.append(reinterpret_cast<const char *>(data + from), i - from);
  };
  while (i < size && !s.broken && !s.ended) {
    const std::size_t from = i;
    switch (s.gif) {
      case Gif::header:
        s.header[s.header_size++] = data[i++];
        hold(from);
        if (s.header_size < 13) break;
        if (memcmp(s.header, kGif87, 6) != 0 && memcmp(s.header, kGif89, 6) != 0) s.broken = true;
        s.screen_width = read_le16(s.header + 6);
        s.screen_height = read_le16(s.header + 8);
        s.left = gif_colour_bytes(s.header[10]);
        s.gif = Gif::colours;
        break;
      case Gif::colours:
      case Gif::sub_block: {
        const std::size_t count = std::min<std::uint64_t>(s.left, size - i);
        if (s.gif == Gif::sub_block && s.in_image) count_pixels(s.codes, data + i, count, pixels());
        i += count;
        if (s.in_image || s.keeping_blocks || s.gif == Gif::colours) hold(from);
        s.left -= count;
        if (s.left > 0) break;
        s.gif = s.gif == Gif::colours && s.in_image ? Gif::code_size
                : s.gif == Gif::colours             ? Gif::block
                                                    : Gif::sub_block_size;
        break;
      }
      case Gif::block: {
        const guint8 code = data[i++];
        if (code == '!') {
          s.gif = Gif::label;
        } else if (code == ',') {
          hold(from);
          s.header_size = 0;
          s.gif = Gif::descriptor;
        } else if (code == ';') {
          s.broken = true;  // the file's end, before any image
        }
        break;
      }
      case Gif::label:
        s.keeping_blocks = data[i++] == kGraphicControl;
        if (s.keeping_blocks && decoder != nullptr) s.held += "!\xF9";
        s.gif = Gif::sub_block_size;
        break;
      case Gif::code_size:
        // The decoder refuses codes of more than 12 bits.
        if (data[i] >= 12)
          s.broken = true;
        else
          start_codes(s.codes, data[i] + 1);
        i++;
        hold(from);
        s.gif = Gif::sub_block_size;
        break;
      case Gif::descriptor:
        s.header[s.header_size++] = data[i++];
        hold(from);
        if (s.header_size < 9) break;
        s.in_image = true;
        s.image_width = read_le16(s.header + 4);
        s.image_height = read_le16(s.header + 6);
        // An image without pixels makes its decoder complain before it
        // refuses it.
        if (s.image_width == 0 || s.image_height == 0 ||
            std::uint64_t{s.image_width} * s.image_height > kMaxImagePixels)
          s.broken = true;
        s.left = gif_colour_bytes(s.header[8]);
        s.gif = Gif::colours;
        break;
      case Gif::sub_block_size:
        s.left = data[i++];
        if (s.in_image || s.keeping_blocks) hold(from);
        if (s.left > 0) {
          s.gif = Gif::sub_block;
          if (s.in_image) {
            s.image_data += s.left;
            if (s.image_data > gif_data_limit(pixels())) s.broken = true;
          }
        } else if (s.in_image) {
          // The image's data must give all of its pixels: its decoder
          // leaves the rest transparent, or as its buffer held them after
          // a code beyond its table.
          s.ended = true;
          if (s.codes.bad || s.codes.pixels < pixels()) s.broken = true;
        } else {
          s.keeping_blocks = false;
          s.gif = Gif::block;
        }
        break;
    }
  }
  if (decoder != nullptr && !ended_before && s.ended && !s.broken) {
    decoder->append(s.held);
    decoder->push_back(';');
    std::string().swap(s.held);
  }
}
