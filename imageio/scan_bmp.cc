// The scan of a BMP file's headers, whose facts its decoder holds whole
// before it reads on.
#include "base/fd_io.h"
#include "imageio/image_scan_state.h"

#include <algorithm>
#include <iterator>

namespace {

// The sizes of BMP information headers that the BMP decoder reads, and the
// most bytes that may stand between them and the pixels (colour tables,
// bit masks, an ICC profile), which the decoder holds before it reads them.
constexpr guint32 kBmpHeaderSizes[] = {12, 40, 56, 64, 108, 124};
constexpr guint32 kBmpMostBytesBeforePixels = 14 + 124 + 16 + 256 * 4 + (16u << 20);

}  // namespace

// A BMP file's header: the offset of its pixels, the size of the
// information header after it and, in the information headers of 40 bytes
// and more, the bits a pixel and the colours of its colour table, all of
// which its decoder holds whole before it reads on. Only sizes that it reads,
// offsets within the bound and colour tables of at most one entry per pixel
// value pass (the decoder's own test of the last lets a count of 2^31 and
// more through).
void scan_bmp(ImageScanState &s, const guint8 *data, std::size_t size) {
  for (std::size_t i = 0; i < size && !s.bmp_header_read && !s.broken; i++) {
    s.header[s.header_size++] = data[i];
    if (s.header_size == 18) {
      const guint32 header_size = read_le32(s.header + 14);
      if (std::find(std::begin(kBmpHeaderSizes), std::end(kBmpHeaderSizes), header_size) ==
              std::end(kBmpHeaderSizes) ||
          read_le32(s.header + 10) > kBmpMostBytesBeforePixels)
        s.broken = true;
      // The old header of 12 bytes has no count of colours.
      s.bmp_header_read = header_size == 12;
    } else if (s.header_size == 50) {
      const guint32 bits = guint32{s.header[28]} | guint32{s.header[29]} << 8;
      if (bits <= 8 && read_le32(s.header + 46) > (guint32{1} << bits)) s.broken = true;
      s.bmp_header_read = true;
    }
  }
}
