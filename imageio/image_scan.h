// What the bytes of an image file say, read as they pass on their way to the
// decoder: the format, the header's facts that decoding's memory and work
// depend on, and whether the data reaches the image's end.
//
// The image library's loaders take a file that stops short as a whole image
// and leave its missing rows unwritten, so the end is looked for here, the
// way the decoders themselves read the data: a PNG file's end chunk, a JPEG
// stream's end-of-image marker, the end of a GIF file's first image. BMP and
// TIFF data have no such end: their decoder's rows tell whether the image is
// whole.
//
// The scan also hands on what the decoder is to read, which is not always
// the bytes as they come (see scan_image_data).
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum class ImageFormat {
  none,
  png,
  jpeg,
  gif,
  tiff,
  bmp,
  ico,
  pnm,
  xpm,
  xbm,
  tga,
  icns,
  ani,
  qtif
};

// The first bytes of every PNG file.
inline constexpr guint8 kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The format named by the data's first bytes, as the image library's loaders
// name theirs: the PNG signature, the JPEG start-of-image marker, "GIF87a" or
// "GIF89a", a TIFF header of either byte order, a BMP file's "BM", the header
// of an icon or a cursor (ICO), "P1" to "P6" (PNM: PBM, PGM, PPM),
// "/* XPM */", "#define " or another C comment (XBM), the image types of a
// TGA header, "icns" (ICNS), "RIFF" and "ACON" (ANI), or a first atom
// "idsc" or "idat" (QTIF). Needs the first 12 bytes of a file of that many.
ImageFormat image_format(const guint8 *data, std::size_t size);

// The image library's name of the format's loader.
const char *image_loader_type(ImageFormat format);

// Whether the scan finds where the format's image ends (PNG, JPEG, GIF).
bool image_scan_finds_end(ImageFormat format);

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

// Reads the next bytes of the file, from its first byte on, and appends to
// `decoder` (when given) what its decoder is to read of them. That is the
// bytes as they come, but for three formats:
// - PNG: the ancillary chunks after the image header that play no part in
//   the pixels (all but the transparency chunk) are left out. The PNG
//   decoder holds every chunk whole in a buffer that it copies again for
//   each piece of data, so a large one would cost time with the square of
//   its size.
// - GIF: nothing until the first image has ended, then all of it but the
//   extensions other than the graphic control extension (comments,
//   application and plain-text extensions, which play no part in its
//   pixels), and the file's trailer. The decoder decodes its first image
//   afresh for each piece of data that it is given, so it is given one.
// - TGA, PNM: nothing until the size has passed, then all of it as it comes.
// - XPM, XBM: nothing until the end of the file (image_scan_end_of_file).
// - JPEG: nothing until the frame header has passed, then all of it as it
//   comes; nothing at all of a stream coded arithmetically
//   (image_scan_needs_whole_file).
// Returns false once the data is known to be damaged in a way that its
// decoder refuses, or to be more than any encoder writes: a BMP header
// whose size its decoder does not read, whose pixels lie beyond 16 MiB from
// the start or whose colour table is larger than its pixels can use (the
// decoder holds all of these whole), a GIF image whose data is larger than
// its pixels could need or gives fewer pixels than it has (its decoder
// leaves the rest transparent, or as its buffer held them), a JPEG stream of more scans than
// jpeg_scan_limit allows or whose scans do not follow one another.
bool scan_image_data(ImageScan &scan, const guint8 *data, std::size_t size,
                     std::string *decoder = nullptr);

// Bytes of the file that the scan holds until it hands them to the decoder
// (the first image of a GIF file until it ends, a JPEG stream until its
// frame header, a TGA or PNM header until its size, all of an XPM or XBM
// file until its end).
std::uint64_t image_scan_held_bytes(const ImageScan &scan);

// Told that the file has ended: hands on to `decoder` what the scan held for
// it until then (all of an XPM or XBM file, when it holds its image) and
// keeps nothing more.
void image_scan_end_of_file(ImageScan &scan, std::string *decoder);

// True when the bytes so far reach the image's end: a JPEG stream's
// end-of-image marker as the decoder finds it, a PNG file's end chunk whole,
// the end of a GIF file's first image. An interlaced PNG must also hold all
// of its image data, which its decoder would not miss; the rows of other
// images are counted as they are decoded. For XPM and XBM, true once the
// bytes so far are as many as the header's colours and pixels need at least
// (a string for each colour, a string of a pixel's characters for each pixel
// of each row; two characters for each value of the bits). For BMP, TIFF,
// ICO, PNM and TGA, whose end the scan cannot find, true while the data is
// not known to be damaged.
bool image_scan_complete(const ImageScan &scan);

// True when the bytes so far, were the file to end here, hold the whole
// image as far as the scan can tell: image_scan_complete, or a JPEG stream of
// one sequential scan coded with Huffman codes, in that scan's data, whose
// end-of-image marker is missing. libjpeg and the image library's loader
// take the end of the file for it; whether the data reaches the last MCU
// row, the decoder's rows and libjpeg's warnings tell. A stream of several
// scans cut between two of them can't be told from a whole one, and one
// coded arithmetically is whole only with its marker.
bool image_scan_complete_at_end_of_file(const ImageScan &scan);

// The most scans that a JPEG stream of `pixels` may have. Its decoder goes
// over every pixel once for each scan of a progressive stream (an 8192 ×
// 8192 image takes up to 0.15 s a scan here), so the scans a stream may have
// are as many as 2^30 pixel passes allow, but never fewer than 24 (which
// every encoder's scripts stay under: libjpeg writes 10 for colour images,
// 18 for CMYK), nor more than 500. Scans of a progressive stream must also
// follow one another as its decoder requires: a scan that gives no bit anew,
// such as a repeated one, is refused.
std::uint64_t jpeg_scan_limit(std::uint64_t pixels);

// Bytes the image library takes to decode the scanned image at width ×
// height: its pixels (RGBA when it has transparency or four JPEG components,
// or is GIF, TIFF, BMP, ICO, TGA or XPM; else RGB) and, for a JPEG file read
// in several scans or coded arithmetically, the coefficients of the whole
// image; for a GIF file, the first image's colour indexes and two copies of
// its data; for a TIFF file, a second RGBA image for the decoder's own rows;
// for an XPM file, its colours' records; for an XBM file, its bits; for a
// BMP, ICO, TGA or PNM file, a row or a TGA colour map. The file itself,
// which the TIFF, ICO, XPM and XBM decoders hold whole or copy, is not
// counted here. Known once the header has passed.
std::uint64_t image_decoding_bytes(const ImageScan &scan, std::uint64_t width,
                                   std::uint64_t height);

// True once the frame header of a JPEG stream coded arithmetically has
// passed. libjpeg's arithmetic decoder cannot wait for data that has not
// come yet, and the image library's loader, which hands it the data in
// pieces however it gets it, decodes such a stream wrongly, refuses it or
// never ends; so the scan hands the decoder nothing of it, and the stream
// is decoded from the whole file instead.
bool image_scan_needs_whole_file(const ImageScan &scan);

// True for a GIF file, whose decoder is given what the scan hands on (its
// first image, once whole) in one piece, and decodes it at once, and for the
// XPM and XBM files, whose decoders decode nothing before the end: they are
// given all of the file at its end, once its size is known to fit.
bool image_scan_decoded_at_once(const ImageScan &scan);

// True for a TGA or PNM file once its header's size has passed, and before
// the decoder has any of it: their decoders, refused at the size, don't say
// why (and GdkPixbuf warns of it), so the size is bounded and its memory
// claimed before.
bool image_scan_size_known_first(const ImageScan &scan);

// The size of the image that the header gives: a JPEG stream's frame, a
// GIF file's screen, an XPM or XBM file's first lines, a TGA or PNM
// header's; 0 × 0 before it has passed.
struct ImageSize {
  std::uint32_t width, height;
};
ImageSize image_scan_size(const ImageScan &scan);

// True once the header has passed when the decoder writes each row once, in
// order from the top, so that the rows it reports done are final: a PNG file
// that is not interlaced, a JPEG stream of one sequential scan. An interlaced
// PNG or a JPEG in several scans is only final once whole.
bool image_rows_final_as_decoded(const ImageScan &scan);
