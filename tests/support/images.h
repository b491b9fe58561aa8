// Small images for test fixtures, and what tests read back from files.
#pragma once

#include "imageio/glib_ptr.h"

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct Rgba {
  guint8 r, g, b, a;
  bool operator==(const Rgba &other) const {
    return r == other.r && g == other.g && b == other.b && a == other.a;
  }
};
std::ostream &operator<<(std::ostream &out, const Rgba &pixel);

// A width × height image (RGBA when `alpha`) with the pixel that `colour`
// gives for each (x, y); RGB images drop the alpha it gives.
PixbufPtr make_image(int width, int height, bool alpha,
                     const std::function<Rgba(int x, int y)> &colour);

// A width × height image (RGBA when `alpha`) filled with the value
// 0xRRGGBBAA.
PixbufPtr filled_image(int width, int height, bool alpha, guint32 value);

// A width × height image whose samples change from pixel to pixel and from
// channel to channel (alpha included when it has one), so that a decoder
// that mixes them up shows.
PixbufPtr noisy_image(int width, int height, bool alpha);

// Saves as PNG; throws when that fails.
void save_png(GdkPixbuf *pixbuf, const std::string &path);

// An encoder's option: a key such as "quality" and its value.
struct EncoderOption {
  const char *key;
  const char *value;
};

// The image as the bytes of a file of `type` ("png", "jpeg", "bmp", "tiff"),
// encoded with `options`; throws when it cannot be encoded.
std::string encoded_image(GdkPixbuf *pixbuf, const char *type,
                          const std::vector<EncoderOption> &options = {});

// The image as the bytes of a JPEG file at quality 99, as the slicer writes
// them; throws when it cannot be encoded.
std::string jpeg_bytes(GdkPixbuf *pixbuf);

// A scan of a progressive JPEG stream, as libjpeg's scan scripts give them:
// the components (up to 4), the first and last coefficient, and the bit
// positions of successive approximation.
struct JpegScan {
  std::vector<int> components;
  int first, last, high, low;
};

// The image as a progressive JPEG stream at quality 90 (RGB, 4:2:0), made
// by libjpeg with its own progression (as cjpeg -progressive and GIMP write
// them) when `scans` is empty, else with those scans (as cjpeg -scans
// does); throws when libjpeg refuses it.
std::string progressive_jpeg(GdkPixbuf *pixbuf, const std::vector<JpegScan> &scans = {});

// The image as a JPEG stream at quality 90 whose scans are coded
// arithmetically, as cjpeg -arithmetic writes it: one sequential scan, or
// libjpeg's own progression; throws when libjpeg refuses it.
std::string arithmetic_jpeg(GdkPixbuf *pixbuf, bool progressive);

// Where each scan of the JPEG stream starts (its start-of-scan marker) and
// ends (the next marker that is not a restart).
std::vector<std::pair<std::size_t, std::size_t>> jpeg_scan_spans(const std::string &jpeg);

// The JPEG stream with its last scan (from its start-of-scan marker to the
// next marker that is not a restart) `count` times more, before its end.
std::string with_last_scan_repeated(const std::string &jpeg, int count);

// A GIF file of a `screen_width` × `screen_height` screen holding one image
// of width × height at (x, y), each pixel the index that `index` gives (0 to
// 127) into a colour table where index i is the colour `palette(i)`; then,
// for each of `more_images`, another image of the same place and size, all
// of index 0. The codes are written one byte each, never compressed.
std::string gif_file(int screen_width, int screen_height, int x, int y, int width, int height,
                     const std::function<int(int x, int y)> &index,
                     const std::function<Rgba(int index)> &palette, int more_images = 0);

// A GIF file of gif_file whose first image keeps only `percent` % of its
// compressed codes, in whole sub-blocks, with the end of its data and of
// the file after them.
std::string gif_with_codes_cut(const std::string &gif, int percent);

// The image as a TGA file: uncompressed BGR (or BGRA with alpha), top row
// first.
std::string tga_file(GdkPixbuf *pixbuf);
// The image, without its alpha, as a binary PPM file ("P6").
std::string ppm_file(GdkPixbuf *pixbuf);
// An XPM file of width × height, each pixel the index that `index` gives
// (0 to 127) into a table of 128 colours where index i is `palette(i)`, two
// characters a pixel.
std::string xpm_file(int width, int height, const std::function<int(int x, int y)> &index,
                     const std::function<Rgba(int index)> &palette);
// An XBM file of width × height, each pixel set (black) where `set` says.
std::string xbm_file(int width, int height, const std::function<bool(int x, int y)> &set);

// An animated cursor (ANI) of one frame, the icon file `ico`: its header of
// one frame, then the icon in a list of frames.
std::string ani_file(const std::string &ico);
// A QuickTime image (QTIF): an image description atom, then a data atom of
// `image`, a file of any format.
std::string qtif_file(const std::string &image);

// A Mac OS icon file (ICNS) of the blocks given, each of its type and data.
std::string icns_file(const std::vector<std::pair<std::string, std::string>> &blocks);

// The header of a BMP file of 24-bit pixels that claims width × height.
std::string bmp_header(guint32 width, guint32 height);
// A TIFF file of 8-bit RGB that claims width × height in one uncompressed
// strip, followed by `data` as its pixels.
std::string tiff_file(guint32 width, guint32 height, const std::string &data);

// A TIFF file of `strips` strips of `rows` rows, each the JPEG stream
// `jpeg` of a width × rows image in YCbCr: one copy that all of them point
// at when `shared`, else a copy each.
std::string tiff_of_jpeg_strips(guint32 width, guint32 rows, guint32 strips,
                                const std::string &jpeg, bool shared);

// Loads an image file; throws when it cannot be loaded.
PixbufPtr load_image(const std::string &path);

// Loads an image file, or gives null when it cannot be loaded: for files
// that a test expects may be broken.
PixbufPtr load_image_if_whole(const std::string &path);

// The image that the image library's own PNG loader makes of the bytes of a
// PNG file, or null when it refuses them.
PixbufPtr decode_png(const std::string &bytes);

// The size and the pixel bytes, row after row, of the image in the bytes of
// a PNG file, to compare images whatever their encoding; empty when the
// image library's PNG loader refuses them.
std::string png_pixel_rows(const std::string &bytes);

// True when `image` is width × height pixels, each of them the one that
// `colour` gives for its (x, y).
bool image_is(GdkPixbuf *image, int width, int height,
              const std::function<Rgba(int x, int y)> &colour);

// Hand-made PNG files, for data that the image library would never write.
// A chunk of `type` holding `data`, with its length and checksum.
std::string png_chunk(const std::string &type, const std::string &data);
// The image data of a width × height image of `bytes_per_pixel` 8-bit
// samples, all `value`, before compression: each row (of each of the seven
// passes when `interlaced`) after a filter byte of 0.
std::string png_image_data(int width, int height, int bytes_per_pixel, bool interlaced,
                           guint8 value);
// A PNG file of 8-bit samples of `colour_type` whose image data chunk holds
// `compressed`, with `chunks` between its header and its image data.
std::string png_file(guint32 width, guint32 height, int colour_type, bool interlaced,
                     const std::string &compressed, const std::string &chunks = "");
// `data` compressed with zlib.
std::string zlib_compress(const std::string &data);
// A PNG file of width × height pixels of `colour_type` whose samples are all
// 0, made without ever holding its image data: a file of a few megabytes that
// decodes to gigabytes.
std::string png_of_zeros(guint32 width, guint32 height, int colour_type);

// The pixel at (x, y); alpha is 255 for an image without alpha channel.
Rgba pixel_at(GdkPixbuf *pixbuf, int x, int y);

// "png" or "jpeg" by the file's first bytes, else "other".
std::string file_format(const std::string &path);

// The colour type byte of a PNG file's header: 2 for RGB, 6 for RGBA.
int png_colour_type(const std::string &path);

// What an image should hold, painted by a test rectangle by rectangle.
struct Picture {
  Picture(int width, int height, Rgba background);
  void fill(int x, int y, int width, int height, Rgba colour);
  Rgba at(int x, int y) const { return pixels[y * width + x]; }

  int width, height;
  std::vector<Rgba> pixels;
};

// Opaque noise that `seed` changes everywhere: pieces of it compress badly,
// so they take a while to write and room to store.
Rgba noise_pixel(int x, int y, int seed);

// Rgba of a fill value 0xRRGGBBAA.
Rgba rgba(guint32 value);

// Empty when `image` has the picture's size and pixels; otherwise says where
// and how the first pixel differs. JPEG-like error up to `tolerance` per
// sample is allowed.
std::string first_difference(GdkPixbuf *image, const Picture &expected, int tolerance = 0);
