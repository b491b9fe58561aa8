// What the bytes of a PNG or JPEG file say, read as they pass on their way
// to the decoder: the format, the header's facts that decoding's memory
// depends on, and whether the data reaches the image's end.
//
// The image library's loaders take a file that stops short as a whole image
// and leave its missing rows unwritten, so the end is looked for here, the
// way the decoders themselves read the data.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

enum class ImageFormat { none, png, jpeg };

// The first bytes of every PNG file.
inline constexpr guint8 kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The format named by the data's first bytes: the PNG signature, or the JPEG
// start-of-image marker. Needs the first 8 bytes of a file of that many.
ImageFormat image_format(const guint8 *data, std::size_t size);

struct ImageScanState;

// One file's bytes on their way to the decoder.
struct ImageScan {
  explicit ImageScan(ImageFormat format);
  ~ImageScan();
  ImageScan(const ImageScan &) = delete;
  ImageScan &operator=(const ImageScan &) = delete;

  ImageFormat format;
  std::unique_ptr<ImageScanState> state;
};

// Reads the next bytes of the file, from its first byte on. Returns false
// once the data is known to be damaged in a way that its decoder refuses.
bool scan_image_data(ImageScan &scan, const guint8 *data, std::size_t size);

// True when the bytes so far reach the image's end: a JPEG stream's
// end-of-image marker as the decoder finds it, a PNG file's end chunk whole.
// An interlaced PNG must also hold all of its image data, which its decoder
// would not miss; the rows of other images are counted as they are decoded.
bool image_scan_complete(const ImageScan &scan);

// Bytes the image library takes to decode the scanned image at width ×
// height: its pixels (RGBA when it has transparency or four JPEG components,
// else RGB) and, for a JPEG file read in several scans, the decoder's
// coefficients of the whole image. Known once the header has passed.
std::uint64_t image_decoding_bytes(const ImageScan &scan, std::uint64_t width,
                                   std::uint64_t height);

// True once the header has passed when the decoder writes each row once, in
// order from the top, so that the rows it reports done are final: a PNG file
// that is not interlaced, a JPEG stream of one sequential scan. An interlaced
// PNG or a JPEG in several scans is only final once whole.
bool image_rows_final_as_decoded(const ImageScan &scan);
