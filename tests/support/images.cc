/*
 * Builds image files in many formats for tests, both through real encoders and byte by byte, and
 * reads images back to compare them. Pictures start as pixbufs or as functions of (x, y). Writers
 * of raw bytes append to a std::string through the little-endian and big-endian helpers, so sizes
 * and headers can claim more than the data holds. The two JPEG builders for special codings share
 * one libjpeg path, whose errors return by longjmp and only then become exceptions. The comparing
 * functions read samples through pixel_at, which hides row padding and a missing alpha channel.
 */
#include "tests/support/images.h"

#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// jpeglib.h needs FILE and size_t declared first.
// clang-format off
#include <jpeglib.h>
// clang-format on

std::ostream &operator<<(std::ostream &out, const Rgba &pixel) {
  // The samples are guint8, a character type to a stream, so without the casts they would print as
  // characters rather than numbers.
  return out << "RGBA(" << int(pixel.r) << ", " << int(pixel.g) << ", " << int(pixel.b) << ", "
             << int(pixel.a) << ")";
}

// Hashes the coordinates and the seed in unsigned arithmetic, which wraps without undefined
// behaviour, so equal arguments give equal pixels and a test can compute the expected one again.
// The colour is the low three bytes of the hash.
Rgba noise_pixel(int x, int y, int seed) {
  // With seed + 1, a seed of 0 still mixes its multiplier in, and pixel (0, 0) does not start from
  // a hash of 0.
  guint32 h = guint32(x) * 73856093u ^ guint32(y) * 19349663u ^ guint32(seed + 1) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return {guint8(h), guint8(h >> 8), guint8(h >> 16), 255};
}

PixbufPtr make_image(int width, int height, bool alpha,
                     const std::function<Rgba(int x, int y)> &colour) {
  // gdk_pixbuf_new gives null when the size is not valid or memory runs out, so the check must
  // come before the first use.
  PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
  if (!pixbuf) throw std::runtime_error("cannot make a test image");
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf.get());
  guint8 *pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      Rgba c = colour(x, y);
      // Rows are rowstride bytes apart, which can be more than width * channels because of
      // padding. The gsize casts do the offset in a type wide enough for large images, where int
      // could overflow.
      guint8 *p = pixels + gsize(y) * rowstride + gsize(x) * channels;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      if (alpha) p[3] = c.a;
    }
  return pixbuf;
}

PixbufPtr filled_image(int width, int height, bool alpha, guint32 value) {
  PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
  if (!pixbuf) throw std::runtime_error("cannot make a test image");
  gdk_pixbuf_fill(pixbuf.get(), value);
  return pixbuf;
}

// The products bind before the ^, and each sample keeps the low 8 bits of its sum. Pixel (1, 1) is
// 37 ^ 11 = 46, then 1, 54 and an alpha of 6.
PixbufPtr noisy_image(int width, int height, bool alpha) {
  return make_image(width, height, alpha, [](int x, int y) {
    return Rgba{guint8(x * 37 ^ y * 11), guint8(x * y), guint8(y * 53 + x), guint8(x * 5 + y)};
  });
}

void save_png(GdkPixbuf *pixbuf, const std::string &path) {
  // The first null is the place for a GError, which is not wanted here; the second ends the
  // variable list of options and must stay.
  if (!gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr))
    throw std::runtime_error("cannot save " + path);
}

// The encoder takes its options as two parallel arrays, each ended by a null pointer, so an empty
// option list still passes one null in each.
std::string encoded_image(GdkPixbuf *pixbuf, const char *type,
                          const std::vector<EncoderOption> &options) {
  std::vector<char *> keys, values;
  for (const EncoderOption &option : options) {
    // The casts only satisfy the parameter type of the C function. The arrays borrow the caller's
    // strings, which must live until the call below is over.
    keys.push_back(const_cast<char *>(option.key));
    values.push_back(const_cast<char *>(option.value));
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  g_autofree gchar *buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, type, keys.data(), values.data(),
                                  nullptr))
    throw std::runtime_error(std::string("cannot encode ") + type);
  // The bytes may contain zeros, so the string is built from the size given. The copy is made
  // before g_autofree releases the buffer.
  return std::string(buffer, size);
}

std::string jpeg_bytes(GdkPixbuf *pixbuf) {
  return encoded_image(pixbuf, "jpeg", {{"quality", "99"}});
}

namespace {

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is one to JpegErrors
  std::jmp_buf failed;
};

// Replaces libjpeg's default error handler, which ends the process. libjpeg requires that
// error_exit does not return, so this jumps back to the setjmp in compress_jpeg, finding the jump
// buffer through the pointer to the manager.
[[noreturn]] void jpeg_failed(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrors *>(cinfo->err)->failed, 1);
}

// How a stream is coded: its scans (none: libjpeg's own progression, or one
// sequential scan), and whether arithmetically.
struct JpegCoding {
  // Borrowed: the array must outlive the call to coded_jpeg.
  const jpeg_scan_info *scans = nullptr;
  int scan_count = 0;
  // Has no effect when scan_count is above 0, as the script then decides the scans.
  bool progressive = true;
  bool arithmetic = false;
};

// Compresses the pixbuf's colour samples; false when libjpeg refuses. Holds
// nothing with a destructor, as libjpeg's errors longjmp out of it.
bool compress_jpeg(jpeg_compress_struct &cinfo, GdkPixbuf *pixbuf, const JpegCoding &coding,
                   unsigned char **bytes, unsigned long *size) {
  JpegErrors &errors = *reinterpret_cast<JpegErrors *>(cinfo.err);
  if (setjmp(errors.failed) != 0) return false;
  // libjpeg allocates the output itself because the caller passes a null pointer and a size of 0.
  jpeg_mem_dest(&cinfo, bytes, size);
  cinfo.image_width = JDIMENSION(gdk_pixbuf_get_width(pixbuf));
  cinfo.image_height = JDIMENSION(gdk_pixbuf_get_height(pixbuf));
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The input colour space must be set before this call, which derives the stream's colour space
  // and sampling from it. It also resets the quality tables, the arithmetic flag and the scan
  // script, so those are set after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  cinfo.arith_code = coding.arithmetic;
  if (coding.scan_count > 0) {
    cinfo.scan_info = coding.scans;
    cinfo.num_scans = coding.scan_count;
  } else if (coding.progressive) {
    jpeg_simple_progression(&cinfo);
  }
  jpeg_start_compress(&cinfo, TRUE);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // The row comes from libjpeg's image pool, which libjpeg frees itself. A std::vector here would
  // have its destructor skipped by a longjmp.
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              cinfo.image_width * 3, 1);
  // jpeg_write_scanlines advances next_scanline, so it serves as the loop's row counter.
  while (cinfo.next_scanline < cinfo.image_height) {
    const guint8 *pixels = gdk_pixbuf_read_pixels(pixbuf) +
                           gsize(cinfo.next_scanline) * gdk_pixbuf_get_rowstride(pixbuf);
    // Packs the samples to three a pixel: with an RGBA source, pixel 2 is read from byte 8 and
    // written to byte 6, and its alpha is left out.
    for (JDIMENSION x = 0; x < cinfo.image_width; x++)
      for (int c = 0; c < 3; c++) row[0][x * 3 + c] = pixels[x * channels + c];
    jpeg_write_scanlines(&cinfo, row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

// The stream that libjpeg makes of the pixbuf as `coding` says; throws when
// it refuses.
std::string coded_jpeg(GdkPixbuf *pixbuf, const JpegCoding &coding) {
  JpegErrors errors;
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&errors.manager);
  // Must follow jpeg_std_error, which fills in the whole manager with libjpeg's own handlers.
  errors.manager.error_exit = jpeg_failed;
  jpeg_create_compress(&cinfo);
  unsigned char *bytes = nullptr;
  unsigned long size = 0;
  const bool made = compress_jpeg(cinfo, pixbuf, coding, &bytes, &size);
  jpeg_destroy_compress(&cinfo);
  // The string copies the bytes before they are freed. The buffer comes from malloc inside
  // libjpeg, hence free and not delete.
  std::string jpeg = made ? std::string(reinterpret_cast<char *>(bytes), size) : "";
  free(bytes);
  // Throwing waits until compress_jpeg has returned and libjpeg's object is destroyed, so no
  // exception passes through libjpeg's C frames.
  if (!made) throw std::runtime_error("libjpeg refused the coding");
  return jpeg;
}

}  // namespace

// Turns each scan into libjpeg's own record. An empty list gives a count of 0, and coded_jpeg then
// falls back to libjpeg's progression, since JpegCoding is progressive by default.
std::string progressive_jpeg(GdkPixbuf *pixbuf, const std::vector<JpegScan> &scans) {
  std::vector<jpeg_scan_info> script;
  for (const JpegScan &scan : scans) {
    jpeg_scan_info info{};
    // Keeps the full count though the loop below copies no more than MAX_COMPS_IN_SCAN, so a scan
    // of too many components is refused by libjpeg without writing past component_index.
    info.comps_in_scan = int(scan.components.size());
    for (std::size_t c = 0; c < scan.components.size() && c < MAX_COMPS_IN_SCAN; c++)
      info.component_index[c] = scan.components[c];
    info.Ss = scan.first;
    info.Se = scan.last;
    info.Ah = scan.high;
    info.Al = scan.low;
    script.push_back(info);
  }
  JpegCoding coding;
  // The script vector must stay alive and unchanged until coded_jpeg returns, as only its pointer
  // is passed.
  coding.scans = script.data();
  coding.scan_count = int(script.size());
  return coded_jpeg(pixbuf, coding);
}

std::string arithmetic_jpeg(GdkPixbuf *pixbuf, bool progressive) {
  JpegCoding coding;
  coding.progressive = progressive;
  coding.arithmetic = true;
  return coded_jpeg(pixbuf, coding);
}

// Steps from marker segment to marker segment by their lengths, and searches byte by byte only
// through a scan's coded data, which has no length. The end of image, a byte that is not 0xFF
// where a marker is due, or too few bytes for a length stops the walk.
std::vector<std::pair<std::size_t, std::size_t>> jpeg_scan_spans(const std::string &jpeg) {
  // Reads beyond the end give 0, and the cast keeps bytes of 0x80 and above from comparing as
  // negative numbers where char is signed.
  auto at = [&jpeg](std::size_t i) { return i < jpeg.size() ? guint8(jpeg[i]) : guint8{0}; };
  std::vector<std::pair<std::size_t, std::size_t>> scans;
  std::size_t i = 2;  // after the start of image
  while (i + 4 <= jpeg.size() && at(i) == 0xFF && at(i + 1) != 0xD9) {
    const guint8 marker = at(i + 1);
    const std::size_t start = i;
    // A segment's length is big-endian and counts its own two bytes but not the marker. FF DB 00
    // 43 has a length of 67, so the next marker is 69 bytes on.
    i += 2 + (std::size_t{at(i + 2)} << 8 | at(i + 3));
    if (marker != 0xDA) continue;
    // In coded data, FF 00 stands for a plain 0xFF byte and FF D0 to FF D7 are restart markers, so
    // neither ends the scan.
    while (i + 1 < jpeg.size() &&
           !(at(i) == 0xFF && at(i + 1) != 0 && !(at(i + 1) >= 0xD0 && at(i + 1) <= 0xD7)))
      i++;
    scans.emplace_back(start, i);
  }
  return scans;
}

std::string with_last_scan_repeated(const std::string &jpeg, int count) {
  const auto scans = jpeg_scan_spans(jpeg);
  if (scans.empty()) throw std::runtime_error("no scan in the JPEG stream");
  const auto [start, end] = scans.back();
  // The end of a span is the position of the next marker, so the copies go between the last scan
  // and whatever follows it. A count of 0 gives the stream back unchanged.
  std::string repeated = jpeg.substr(0, end);
  for (int n = 0; n < count; n++) repeated += jpeg.substr(start, end - start);
  return repeated + jpeg.substr(end);
}

namespace {

// Takes the low 16 bits and ignores the rest, which le32 relies on for its lower half. The braces
// build a string of exactly two characters, zeros included: 0x0102 becomes 02 01.
std::string le16(guint32 value) { return {char(value), char(value >> 8)}; }
std::string le32(guint32 value) { return le16(value) + le16(value >> 16); }

// An image's codes after a code size of 7, a byte each: the code table is
// cleared every 100 codes so that codes stay 8 bits wide.
std::string gif_image(int x, int y, int width, int height,
                      const std::function<int(int x, int y)> &index) {
  // With a code size of 7, codes 0 to 127 are pixel indices, 128 clears and 129 ends, so new table
  // entries start at 130. A hundred codes add at most 99 entries, up to 228, short of the 256
  // where codes would grow to 9 bits.
  std::string codes = "\x80";  // clear
  for (int row = 0; row < height; row++)
    for (int column = 0; column < width; column++) {
      // The mask keeps an index out of range from becoming the clear or end code.
      codes += char(index(column, row) & 0x7F);
      if ((std::size_t(row) * width + column + 1) % 100 == 0) codes += '\x80';
    }
  codes += '\x81';  // end of information
  std::string image = "," + le16(x) + le16(y) + le16(width) + le16(height) + '\0' + '\x07';
  // GIF data comes in sub-blocks of a length byte and up to 255 bytes, ended by an empty one. An
  // image of 20 × 20 has 400 pixels, 4 clears within them, and the first clear and the end: 406
  // codes, in blocks of 255 and 151.
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::string block = codes.substr(at, 255);
    image += char(block.size()) + block;
  }
  return image + '\0';
}

}  // namespace

std::string gif_file(int screen_width, int screen_height, int x, int y, int width, int height,
                     const std::function<int(int x, int y)> &index,
                     const std::function<Rgba(int index)> &palette, int more_images) {
  // A global table of 128 colours, no background colour or aspect ratio.
  std::string gif = "GIF89a" + le16(screen_width) + le16(screen_height) + "\xF6" + '\0' + '\0';
  // The table must have exactly 128 entries: the low three bits of the flags byte 0xF6 are 6,
  // which means 2 to the power 6 + 1. Alpha is dropped.
  for (int i = 0; i < 128; i++) {
    const Rgba colour = palette(i);
    gif += std::string{char(colour.r), char(colour.g), char(colour.b)};
  }
  gif += gif_image(x, y, width, height, index);
  for (int n = 0; n < more_images; n++)
    gif += gif_image(x, y, width, height, [](int, int) { return 0; });
  return gif + ";";
}

// Joins the first image's sub-blocks, shortens the codes and splits them again, so the result is
// well-formed but ends early. The fixed offset, 408, holds only for the layout gif_file writes.
// Further images are dropped.
std::string gif_with_codes_cut(const std::string &gif, int percent) {
  // The header and colour table, the image's descriptor and code size.
  const std::size_t data = 13 + 3 * 128 + 10 + 1;
  std::string codes;
  for (std::size_t at = data; guint8(gif[at]) != 0; at += 1 + guint8(gif[at]))
    codes += gif.substr(at + 1, guint8(gif[at]));
  // Rounds down: 406 codes at 50 % leave 203, which fit one sub-block. At 0 % no sub-block is
  // written, only the terminator.
  codes.resize(codes.size() * percent / 100);
  std::string cut = gif.substr(0, data);
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::string block = codes.substr(at, 255);
    cut += char(block.size()) + block;
  }
  // The length is given because a plain literal would end at its first zero and lose both bytes.
  return cut + std::string("\0;", 2);
}

std::string tga_file(GdkPixbuf *pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  // No image ID or colour map, type 2 (true colour), the size, the bits a
  // pixel and the origin at the top left (with 8 bits of alpha).
  std::string tga = std::string("\0\0\x02\0\0\0\0\0\0\0\0\0", 12) + le16(guint16(width)) +
                    le16(guint16(height)) + char(alpha ? 32 : 24) + char(alpha ? 0x28 : 0x20);
  // Samples go out blue first, and alpha last when there is one. Rows run from the top, which has
  // to agree with the origin bit 0x20 in the header.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const Rgba p = pixel_at(pixbuf, x, y);
      tga += std::string{char(p.b), char(p.g), char(p.r)};
      if (alpha) tga += char(p.a);
    }
  return tga;
}

// The header ends with a single newline after 255; the samples start right there, so one more
// character would shift them all.
std::string ppm_file(GdkPixbuf *pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  std::string ppm =
      "P6\n# made by a test\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const Rgba p = pixel_at(pixbuf, x, y);
      ppm += std::string{char(p.r), char(p.g), char(p.b)};
    }
  return ppm;
}

namespace {

// The two characters of colour i of an XPM file.
std::string xpm_chars(int i) { return {char('A' + i / 16), char('a' + i % 16)}; }

}  // namespace

// Each index becomes two characters, its sixteens from 'A' and its remainder from 'a': 37 is 2 *
// 16 + 5, so "Cf". Indices must be 0 to 127, as the file defines no other pairs.
std::string xpm_file(int width, int height, const std::function<int(int x, int y)> &index,
                     const std::function<Rgba(int index)> &palette) {
  std::string xpm = "/* XPM */\nstatic char *image[] = {\n/* columns rows colours chars */\n\"" +
                    std::to_string(width) + " " + std::to_string(height) + " 128 2\",\n";
  for (int i = 0; i < 128; i++) {
    const Rgba c = palette(i);
    // Exactly enough for '#', six hex digits and the terminating zero.
    char colour[8];
    g_snprintf(colour, sizeof colour, "#%02X%02X%02X", c.r, c.g, c.b);
    xpm += "\"" + xpm_chars(i) + " c " + colour + "\",\n";
  }
  for (int y = 0; y < height; y++) {
    xpm += '"';
    for (int x = 0; x < width; x++) xpm += xpm_chars(index(x, y));
    xpm += y + 1 < height ? "\",\n" : "\"\n";
  }
  return xpm + "};\n";
}

std::string xbm_file(int width, int height, const std::function<bool(int x, int y)> &set) {
  std::string xbm = "#define image_width " + std::to_string(width) + "\n#define image_height " +
                    std::to_string(height) + "\nstatic unsigned char image_bits[] = {\n";
  // Rows start on a byte boundary: a width of 10 takes 2 bytes a row.
  const int bytes = (width + 7) / 8;
  for (int y = 0; y < height; y++)
    for (int b = 0; b < bytes; b++) {
      int value = 0;
      // The leftmost pixel is the lowest bit, so with a width of 10, pixel 9 is bit 1 of the
      // second byte. Bits beyond the width stay 0, and set is not called for them.
      for (int bit = 0; bit < 8; bit++)
        if (b * 8 + bit < width && set(b * 8 + bit, y)) value |= 1 << bit;
      char text[8];
      g_snprintf(text, sizeof text, "0x%02x", value);
      xbm += text;
      xbm += y + 1 < height || b + 1 < bytes ? ", " : "};\n";
    }
  return xbm;
}

namespace {

// Most significant byte first, as PNG, ICNS and QuickTime files store their numbers.
std::string be32(guint32 value) {
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

}  // namespace

std::string ani_file(const std::string &ico) {
  // The header: its size, 1 frame, 1 step, no size, bits or planes, a rate
  // of 10 and the flag of icon frames.
  std::string header =
      le32(36) + le32(1) + le32(1) + le32(0) + le32(0) + le32(0) + le32(0) + le32(10) + le32(1);
  std::string frames = "fram" + std::string("icon") + le32(guint32(ico.size())) + ico;
  // RIFF chunks start at even offsets. The pad byte counts in the enclosing list's size but not in
  // the icon's: an icon of 5 bytes has a size of 5, and the list one of 4 + 8 + 5 + 1 = 18.
  if (ico.size() % 2) frames += '\0';
  const std::string chunks = "ACON" + std::string("anih") + le32(36) + header + "LIST" +
                             le32(guint32(frames.size())) + frames;
  return "RIFF" + le32(guint32(chunks.size())) + chunks;
}

std::string icns_file(const std::vector<std::pair<std::string, std::string>> &blocks) {
  std::string body;
  // Unlike in RIFF, a block's size includes its own 8 bytes of type and size, so 100 bytes of data
  // give 108. Types must be four characters long, or readers lose their place.
  for (const auto &[type, data] : blocks) body += type + be32(8 + guint32(data.size())) + data;
  return "icns" + be32(8 + guint32(body.size())) + body;
}

std::string qtif_file(const std::string &image) {
  const std::string description = std::string(86, '\0');
  // An atom's size includes its 8-byte head, so the description of 86 zero bytes is written as 94.
  return be32(8 + guint32(description.size())) + "idsc" + description +
         be32(8 + guint32(image.size())) + "idat" + image;
}

std::string bmp_header(guint32 width, guint32 height) {
  // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 and takes 16. The sum is done
  // in 64 bits and then capped, so that a claim above 4 GiB gives the largest size the field holds
  // and not a wrapped small one.
  const std::uint64_t size = 54 + (std::uint64_t{width} * 3 + 3) / 4 * 4 * height;
  return "BM" + le32(guint32(std::min<std::uint64_t>(size, G_MAXUINT32))) + le32(0) + le32(54) +
         le32(40) + le32(width) + le32(height) + le16(1) + le16(24) + le32(0) + le32(0) +
         le32(2835) + le32(2835) + le32(0) + le32(0);
}

std::string tiff_file(guint32 width, guint32 height, const std::string &data) {
  // The header, then a directory of 10 entries at offset 8, the three
  // samples' bit depths at 134 and the pixels at 140.
  const std::uint64_t bytes = std::uint64_t{width} * height * 3;
  // A directory entry is 12 bytes, its last four the value itself when it fits, else the offset of
  // the values. A single short sits in the first two of the four.
  auto entry = [](guint16 tag, guint16 type, guint32 count, guint32 value) {
    return le16(tag) + le16(type) + le32(count) +
           (type == 3 && count == 1 ? le16(value) + le16(0) : le32(value));
  };
  const guint16 kShort = 3, kLong = 4;
  std::string tiff = std::string("II*\0", 4) + le32(8) + le16(10);
  // TIFF wants entries in ascending order of tag, and their number must match the 10 written
  // above. The three bit depths take 6 bytes, too many for an entry, so tag 258 holds their
  // offset: 8 + 2 + 10 * 12 + 4 = 134.
  tiff += entry(256, kLong, 1, width) + entry(257, kLong, 1, height) + entry(258, kShort, 3, 134) +
          entry(259, kShort, 1, 1) + entry(262, kShort, 1, 2) + entry(273, kLong, 1, 140) +
          entry(277, kShort, 1, 3) + entry(278, kLong, 1, height) +
          entry(279, kLong, 1, guint32(std::min<std::uint64_t>(bytes, G_MAXUINT32))) +
          entry(284, kShort, 1, 1) + le32(0);
  return tiff + le16(8) + le16(8) + le16(8) + data;
}

std::string tiff_of_jpeg_strips(guint32 width, guint32 rows, guint32 strips,
                                const std::string &jpeg, bool shared) {
  auto entry = [](guint16 tag, guint16 type, guint32 count, guint32 value) {
    return le16(tag) + le16(type) + le32(count) +
           (type == 3 && count == 1 ? le16(value) + le16(0) : le32(value));
  };
  const guint16 kShort = 3, kLong = 4;
  // The header, a directory of 10 entries, the bit depths, the strips'
  // offsets and sizes, then the streams.
  const guint32 bits = 8 + 2 + 10 * 12 + 4, offsets = bits + 6, sizes = offsets + 4 * strips,
                data = sizes + 4 * strips;
  std::string tiff = std::string("II*\0", 4) + le32(8) + le16(10);
  // With two or more strips, tags 273 and 279 hold the offsets of the two arrays written after the
  // bit depths, in that same order.
  tiff += entry(256, kLong, 1, width) + entry(257, kLong, 1, rows * strips) +
          entry(258, kShort, 3, bits) + entry(259, kShort, 1, 7) + entry(262, kShort, 1, 6) +
          entry(273, kLong, strips, offsets) + entry(277, kShort, 1, 3) +
          entry(278, kLong, 1, rows) + entry(279, kLong, strips, sizes) + entry(284, kShort, 1, 1) +
          le32(0);
  tiff += le16(8) + le16(8) + le16(8);
  for (guint32 i = 0; i < strips; i++) tiff += le32(data + (shared ? 0 : i * guint32(jpeg.size())));
  for (guint32 i = 0; i < strips; i++) tiff += le32(guint32(jpeg.size()));
  for (guint32 i = 0; i < (shared ? 1 : strips); i++) tiff += jpeg;
  return tiff;
}

PixbufPtr load_image(const std::string &path) {
  PixbufPtr pixbuf = load_image_if_whole(path);
  if (!pixbuf) throw std::runtime_error("cannot load " + path);
  return pixbuf;
}

PixbufPtr load_image_if_whole(const std::string &path) {
  return PixbufPtr(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
}

// Closing tells the loader that no more bytes will come, which is when a file cut short is found
// out, so the image is taken only after it succeeds.
PixbufPtr decode_png(const std::string &bytes) {
  const LoaderPtr loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guint8 *>(bytes.data()),
                               bytes.size(), nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr))
    return nullptr;
  GdkPixbuf *image = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader owns its image and drops it when it goes out of scope here, so the result needs a
  // reference of its own.
  return PixbufPtr(image ? GDK_PIXBUF(g_object_ref(image)) : nullptr);
}

std::string png_pixel_rows(const std::string &bytes) {
  PixbufPtr image = decode_png(bytes);
  if (!image) return "";
  const int width = gdk_pixbuf_get_width(image.get()), height = gdk_pixbuf_get_height(image.get());
  const gsize row = gsize(width) * gdk_pixbuf_get_n_channels(image.get());
  // The size goes first because images of different shape can have the same bytes, such as 2 × 8
  // and 4 × 4 of one colour.
  std::string rows = std::to_string(width) + "x" + std::to_string(height) + "\n";
  // Appends only the bytes of pixels in each row; the padding up to the rowstride has no defined
  // content and could make equal images differ.
  for (int y = 0; y < height; y++)
    rows.append(reinterpret_cast<const char *>(gdk_pixbuf_read_pixels(image.get())) +
                    gsize(y) * gdk_pixbuf_get_rowstride(image.get()),
                row);
  return rows;
}

// The size is compared first, which keeps pixel_at within the image. For an image without alpha,
// colour must give an alpha of 255 to match.
bool image_is(GdkPixbuf *image, int width, int height,
              const std::function<Rgba(int x, int y)> &colour) {
  if (gdk_pixbuf_get_width(image) != width || gdk_pixbuf_get_height(image) != height) return false;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      if (!(pixel_at(image, x, y) == colour(x, y))) return false;
  return true;
}

namespace {}  // namespace

std::string png_chunk(const std::string &type, const std::string &data) {
  const std::string body = type + data;
  // The length counts the data alone, while the checksum covers type and data. A chunk without
  // data is thus 12 bytes long.
  return be32(guint32(data.size())) + body +
         be32(guint32(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

std::string png_image_data(int width, int height, int bytes_per_pixel, bool interlaced,
                           guint8 value) {
  // The first column and row of a pass, and the steps to its next ones.
  struct Pass {
    int x, y, dx, dy;
  };
  static const std::vector<Pass> adam7 = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static const std::vector<Pass> whole = {{0, 0, 1, 1}};
  std::string data;
  for (const Pass &pass : interlaced ? adam7 : whole) {
    // Rounds up the number of columns the pass reaches: for the second pass, a width of 5 gives (5
    // - 4 + 7) / 8 = 1 and a width of 4 gives none.
    const int columns = width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0;
    const int rows = height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0;
    // A pass without columns has no rows at all, so not even filter bytes. An interlaced 5 × 5
    // image of 3 bytes a pixel has 25 pixels in 11 rows over the seven passes: 75 + 11 = 86 bytes.
    if (columns > 0)
      for (int row = 0; row < rows; row++)
        data += '\0' + std::string(size_t(columns) * bytes_per_pixel, char(value));
  }
  return data;
}

// Nothing checks the compressed data against the size claimed, so the two may disagree. The extra
// chunks are inserted as they are and must be complete, as png_chunk makes them.
std::string png_file(guint32 width, guint32 height, int colour_type, bool interlaced,
                     const std::string &compressed, const std::string &chunks) {
  const std::string header = be32(width) + be32(height) +
                             std::string{8, char(colour_type), 0, 0, char(interlaced ? 1 : 0)};
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + chunks + png_chunk("IDAT", compressed) +
         png_chunk("IEND", "");
}

std::string zlib_compress(const std::string &data) {
  // compressBound gives the most that compress can need; compress then sets size to what it used,
  // and the string is cut to that.
  uLongf size = compressBound(uLong(data.size()));
  std::string compressed(size, '\0');
  if (compress(reinterpret_cast<Bytef *>(compressed.data()), &size,
               reinterpret_cast<const Bytef *>(data.data()), uLong(data.size())) != Z_OK)
    throw std::runtime_error("cannot compress");
  compressed.resize(size);
  return compressed;
}

std::string png_of_zeros(guint32 width, guint32 height, int colour_type) {
  const std::uint64_t samples = colour_type == 6   ? 4
                                : colour_type == 2 ? 3
                                : colour_type == 4 ? 2
                                                   : 1;
  // Each row has a filter byte of 0 before its samples, so the whole image data is one run of
  // zeros. An RGB image of 1000 × 1000 has 1000 * 3001 = 3,001,000 bytes: 2 whole mebibytes and
  // 903,848 bytes more.
  const std::uint64_t total = std::uint64_t(height) * (1 + width * samples);
  // Raw deflate blocks of a mebibyte of zeros each, every one ended by a full
  // flush, are all alike: the stream is one of them repeated, and the rest.
  const std::string mebibyte(1 << 20, '\0');
  z_stream stream{};
  // Negative window bits make deflate leave out zlib's header and checksum, which are added by
  // hand around the repeated blocks.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("cannot compress");
  auto deflate_zeros = [&stream, &mebibyte](std::size_t count, int flush) {
    std::string out;
    char buffer[65536];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(mebibyte.data()));
    stream.avail_in = uInt(count);
    // A full output buffer may mean that more is waiting, so deflate is called again until it
    // leaves room.
    do {
      stream.next_out = reinterpret_cast<Bytef *>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
    return out;
  };
  // A full flush ends on a byte boundary and forgets the earlier data, so copies of the block can
  // be joined and no later block refers back past its own start.
  const std::string block = deflate_zeros(mebibyte.size(), Z_FULL_FLUSH);
  std::string compressed = "\x78\x01";  // zlib's header
  for (std::uint64_t i = 0; i < total / mebibyte.size(); i++) compressed += block;
  // Still needed when the remainder is 0, because Z_FINISH writes the block marked as the last
  // one.
  compressed += deflate_zeros(total % mebibyte.size(), Z_FINISH);
  deflateEnd(&stream);
  // Adler-32 of zeros: the sum of the ones that start it, 1, over every byte.
  const std::uint64_t sum = total % 65521;
  compressed += be32(guint32(sum << 16 | 1));
  return png_file(width, height, colour_type, false, compressed);
}

// Does no bounds check: x and y must lie inside the image.
Rgba pixel_at(GdkPixbuf *pixbuf, int x, int y) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guint8 *p = gdk_pixbuf_read_pixels(pixbuf) + gsize(y) * gdk_pixbuf_get_rowstride(pixbuf) +
                    gsize(x) * channels;
  return {p[0], p[1], p[2], channels == 4 ? p[3] : guint8{255}};
}

namespace {

std::string file_start(const std::string &path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  // Cuts the string to what was read, so a short file gives fewer bytes and one that cannot be
  // opened gives none.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::string file_format(const std::string &path) {
  std::string start = file_start(path, 8);
  if (start == "\x89PNG\r\n\x1a\n") return "png";
  // A file shorter than three bytes compares as unequal here, so it comes out as "other".
  if (start.compare(0, 3, "\xFF\xD8\xFF") == 0) return "jpeg";
  return "other";
}

// Gives -1 for a file that is too short or lacks the PNG signature. The byte is at offset 25: the
// signature's 8, the chunk's length and type, width and height at 4 each, and the bit depth's 1.
int png_colour_type(const std::string &path) {
  std::string start = file_start(path, 26);
  if (start.size() < 26 || file_format(path) != "png") return -1;
  return static_cast<unsigned char>(start[25]);
}

Picture::Picture(int width, int height, Rgba background)
    : width(width), height(height), pixels(size_t(width) * height, background) {}

// Does not clip: the rectangle must lie inside the picture. Pixels are stored row after row, so
// one too wide would spill into the next row. Later fills cover earlier ones.
void Picture::fill(int x, int y, int w, int h, Rgba colour) {
  for (int py = y; py < y + h; py++)
    for (int px = x; px < x + w; px++) pixels[py * width + px] = colour;
}

Rgba rgba(guint32 value) {
  return {guint8(value >> 24), guint8(value >> 16), guint8(value >> 8), guint8(value)};
}

// Compares sizes before pixels, so that pixel_at stays within the image, then goes row by row from
// the top and stops at the first mismatch.
std::string first_difference(GdkPixbuf *image, const Picture &expected, int tolerance) {
  std::ostringstream out;
  if (gdk_pixbuf_get_width(image) != expected.width ||
      gdk_pixbuf_get_height(image) != expected.height) {
    out << "size " << gdk_pixbuf_get_width(image) << "x" << gdk_pixbuf_get_height(image)
        << ", expected " << expected.width << "x" << expected.height;
    return out.str();
  }
  auto near = [tolerance](guint8 a, guint8 b) { return std::abs(int(a) - int(b)) <= tolerance; };
  for (int y = 0; y < expected.height; y++)
    for (int x = 0; x < expected.width; x++) {
      Rgba got = pixel_at(image, x, y);
      Rgba want = expected.at(x, y);
      // The tolerance is for colour only; alpha must be equal. With a tolerance of 2, a red of 250
      // passes for 252 but not for 253.
      if (!near(got.r, want.r) || !near(got.g, want.g) || !near(got.b, want.b) || got.a != want.a) {
        out << "pixel (" << x << ", " << y << ") is " << got << ", expected " << want;
        return out.str();
      }
    }
  return "";
}
