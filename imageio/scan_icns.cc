// The check of a Mac OS icon file (ICNS) as a whole. Its loader decodes the
// icon of the first of its sizes that it can, from the largest: the last
// block of 256 or 512 pixels a side, whose data it hands to whichever loader
// of the system claims it, then smaller ones in its own run-length code.
// That data must be a whole PNG file within the bound, and its decoding is
// claimed as the others' are.
#include "base/fd_io.h"
#include "imageio/image_scan.h"
#include "imageio/image_scan_state.h"

#include <cstring>

namespace {

// The largest icon that the loader decodes itself, 128 pixels a side.
constexpr guint32 kLargestOwnIcon = 128;

}  // namespace

void check_icns(ImageScanState &s) {
  const auto *data = reinterpret_cast<const guint8 *>(s.held.data());
  const std::size_t size = s.held.size();
  if (size < 8 || memcmp(data, "icns", 4) != 0) {
    s.broken = true;
    return;
  }
  const std::uint64_t length = read_be32(data + 4);
  // The loader waits for all that the header says, and reads no further.
  if (length < 8 || length > size) {
    s.broken = true;
    return;
  }
  const guint8 *large = nullptr;
  std::size_t large_size = 0;
  for (std::uint64_t at = 8; at + 8 <= length;) {
    const std::uint64_t block = read_be32(data + at + 4);
    if (block < 8 || block > length - at) {
      s.broken = true;  // no size can be read
      return;
    }
    if (memcmp(data + at, "ic08", 4) == 0 || memcmp(data + at, "ic09", 4) == 0) {
      large = data + at + 8;
      large_size = std::size_t(block - 8);
    }
    at += block;
  }
  s.frame_width = s.frame_height = kLargestOwnIcon;
  s.have_frame = true;
  if (large == nullptr) return;
  ImageScan png(image_format(large, large_size));
  if (png.format != ImageFormat::png || !scan_image_data(png, large, large_size) ||
      !image_scan_complete(png)) {
    s.broken = true;
    return;
  }
  const ImageSize icon = image_scan_size(png);
  s.frame_width = std::max(icon.width, kLargestOwnIcon);
  s.frame_height = std::max(icon.height, kLargestOwnIcon);
  s.colours = image_decoding_bytes(png, icon.width, icon.height);
}
