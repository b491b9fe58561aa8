// The scan of a TGA header up to the image's size: its loader, refused at the
// size, doesn't say why, so the size is bounded before it sees any of the
// file.
#include "base/fd_io.h"
#include "imageio/image_scan_state.h"

void scan_tga(ImageScanState &s, const guint8 *data, std::size_t size) {
  // The header's 18 bytes end with the image's origin, width and height.
  for (std::size_t i = 0; i < size && s.header_size < 18; i++) s.header[s.header_size++] = data[i];
  if (s.header_size == 18) {
    s.frame_width = read_le16(s.header + 12);
    s.frame_height = read_le16(s.header + 14);
    s.have_frame = true;
  }
}
