/*
 * Checks the banded PNG writer against two independent references: the image library's own PNG
 * saver and the zlib library. The helpers form a chain that takes a written file apart: it is
 * split into chunks, the IDAT data is joined and inflated, and the result is compared with rows
 * filtered directly from the source image. The tests then vary canvas size, band size, number of
 * jobs and compression level, with the output for one job as the reference for the others. Further
 * tests cover the rows in a band, a sink that fails, and an image that is a view into another.
 */
#include "imageio/png_bands.h"

#include "imageio/glib_ptr.h"
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// The band size stands before the level here, but after it in write_png_in_bands. Both are
// integers, so swapped arguments would compile. A failed write is reported without stopping the
// test, and the bytes taken so far are returned.
std::string banded(GdkPixbuf *image, unsigned jobs, std::size_t band_bytes = kPngBandBytes,
                   int level = kPngDefaultLevel) {
  std::string bytes;
  EXPECT_TRUE(write_png_in_bands(
      image, jobs,
      [&](const char *data, std::size_t size) {
        bytes.append(data, size);
        return true;
      },
      level, band_bytes));
  return bytes;
}

// Whether two images have the same size, channels and pixel bytes.
bool same_pixels(GdkPixbuf *a, GdkPixbuf *b) {
  const int width = gdk_pixbuf_get_width(a), height = gdk_pixbuf_get_height(a);
  const int channels = gdk_pixbuf_get_n_channels(a);
  if (width != gdk_pixbuf_get_width(b) || height != gdk_pixbuf_get_height(b) ||
      channels != gdk_pixbuf_get_n_channels(b))
    return false;
  // Rows are compared one at a time because each image has its own stride, and the padding between
  // rows may differ without the pixels differing.
  for (int y = 0; y < height; y++)
    if (memcmp(gdk_pixbuf_read_pixels(a) + gsize(y) * gdk_pixbuf_get_rowstride(a),
               gdk_pixbuf_read_pixels(b) + gsize(y) * gdk_pixbuf_get_rowstride(b),
               gsize(width) * channels) != 0)
      return false;
  return true;
}

struct Chunk {
  std::string type, data;
};

std::uint32_t big_endian(const std::string &bytes, std::size_t at) {
  // The cast to guint8 comes first because a plain char may be signed: 0xFF would otherwise widen
  // to 0xFFFFFFFF and spoil the bytes above it.
  const auto byte = [&](std::size_t i) { return std::uint32_t(guint8(bytes[at + i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The chunks of a PNG file, each checked against its CRC.
std::vector<Chunk> chunks_of(const std::string &png) {
  std::vector<Chunk> chunks;
  // Chunks begin after the 8-byte signature. Each has 12 bytes around its data (length, type and
  // CRC, 4 each), so an empty chunk such as IEND still meets the bound exactly.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = big_endian(png, at);
    Chunk chunk{png.substr(at + 4, 4), png.substr(at + 8, length)};
    // The CRC covers the type and the data but not the length field, hence the start at `at + 4`
    // and the 4 extra bytes.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(png.data()) + at + 4, length + 4);
    EXPECT_EQ(big_endian(png, at + 8 + length), crc) << chunk.type;
    chunks.push_back(chunk);
    at += 12 + length;
  }
  return chunks;
}

// The IDAT chunks carry one zlib stream cut at arbitrary bytes, so they must be joined in file
// order before inflating.
std::string image_data(const std::vector<Chunk> &chunks) {
  std::string data;
  for (const Chunk &chunk : chunks)
    if (chunk.type == "IDAT") data += chunk.data;
  return data;
}

std::string inflated(const std::string &data) {
  z_stream stream{};
  inflateInit(&stream);
  std::string out;
  char buffer[65536];
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  stream.avail_in = uInt(data.size());
  int result = Z_OK;
  // Anything but Z_OK ends the loop. Truncated or empty data ends it too, since inflate returns
  // Z_BUF_ERROR once it can make no progress, and the check after the loop then reports it.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef *>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  EXPECT_EQ(result, Z_STREAM_END);
  return out;
}

// Every row of `image` filtered by filter_png_row, one after the other.
std::string filtered_rows(GdkPixbuf *image) {
  const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  const int channels = gdk_pixbuf_get_n_channels(image);
  const gsize row_bytes = gsize(width) * channels, stride = gdk_pixbuf_get_rowstride(image);
  const guint8 *pixels = gdk_pixbuf_read_pixels(image);
  std::string rows;
  // One byte more than the pixels, for the filter type that precedes each row in a PNG.
  std::vector<guint8> row(1 + row_bytes);
  for (int y = 0; y < height; y++) {
    filter_png_row(pixels + y * stride, y == 0 ? nullptr : pixels + (y - 1) * stride, row_bytes,
                   channels, height == 1, width == 1, row.data());
    rows.append(reinterpret_cast<const char *>(row.data()), row.size());
  }
  return rows;
}

// Smooth areas, edges and noise, so that every filter wins somewhere.
Rgba mixed_pixel(int x, int y) {
  // The pattern repeats every 16 rows in four groups of 4. The casts wrap on purpose: at x = 90
  // the red value 270 becomes 14, which puts an edge into the gradient.
  if (y % 16 < 4) return {guint8(x * 3), guint8(y * 5), guint8(x + y), 255};
  if (y % 16 < 8) return {guint8(x), guint8(x), guint8(x), guint8(y * 9)};
  if (y % 16 < 12) return noise_pixel(x, y, 3);
  return {guint8((x / 7) * 40), guint8((y / 3) * 60), 17, guint8(x * y)};
}

struct Canvas {
  const char *name;
  int width, height;
  bool alpha;
  bool noise;  // else the mixed pattern
};

TEST(PngBands, FiltersEachRowAsTheImageLibrarysSaverDoes) {
  const Canvas cases[] = {
      {"mixed RGBA", 97, 61, true, false}, {"mixed RGB", 64, 40, false, false},
      {"noise RGBA", 70, 70, true, true},  {"one row", 50, 1, true, false},
      {"one column", 1, 50, true, false},  {"one pixel", 1, 1, false, true},
  };
  for (const Canvas &c : cases) {
    SCOPED_TRACE(c.name);
    PixbufPtr image = c.noise ? noisy_image(c.width, c.height, c.alpha)
                              : make_image(c.width, c.height, c.alpha, mixed_pixel);
    const std::string saved = encoded_image(image.get(), "png");
    // Inflating the saver's file first compares the choice of filters and the filtered bytes apart
    // from any difference in compression.
    const std::string theirs = inflated(image_data(chunks_of(saved)));
    const std::string ours = filtered_rows(image.get());
    EXPECT_EQ(ours, theirs);
    std::string filters;
    // The quotient is the length of a filtered row, so this picks each row's filter type as a
    // digit. For 97 × 61 RGBA a row has 1 + 97 * 4 = 389 bytes, and row 2 starts at 778.
    for (int y = 0; y < c.height; y++) filters += char('0' + ours[y * (ours.size() / c.height)]);
    if (c.height >= 40 && c.width >= 40) {
      EXPECT_NE(filters.find_first_not_of(filters[0]), std::string::npos)
          << "one filter for every row: " << filters;
    }
    // Deflated as one stream at the level and with the strategy that the
    // saver uses, the rows give its very bytes (where the data is large
    // enough for libpng to keep the whole window).
    if (ours.size() > 16384) {
      // deflate is called just once with Z_FINISH, so the buffer must take the whole stream for it
      // to return Z_STREAM_END.
      std::vector<Bytef> out(compressBound(ours.size()) + 64);
      z_stream stream{};
      ASSERT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 15, 8, Z_FILTERED), Z_OK);
      stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(ours.data()));
      stream.avail_in = uInt(ours.size());
      stream.next_out = out.data();
      stream.avail_out = uInt(out.size());
      ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), stream.total_out),
                image_data(chunks_of(saved)));
      deflateEnd(&stream);
    }
  }
}

TEST(PngBands, CanvasesDecodeToTheirPixelsInTheSameBytesForAnyJobs) {
  // 256 RGBA pixels make rows of 1025 filtered bytes: 1023 rows a band.
  const Canvas cases[] = {
      {"one pixel", 1, 1, true, true},
      {"one row", 300, 1, true, true},
      {"one column", 1, 300, true, true},
      {"a row short of a band", 256, 1022, true, false},
      {"one band", 256, 1023, true, false},
      {"a row past a band", 256, 1024, true, true},
      {"all transparent", 200, 200, true, false},
      {"noise RGB", 300, 200, false, true},
      {"16384 wide", 16384, 20, true, true},
  };
  // A missing pngcheck fails the test at once instead of quietly leaving out the outside check.
  ASSERT_NE(find_program("pngcheck"), "") << "pngcheck (scripts/deps tests)";
  TempDir dir;
  for (const Canvas &c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name selects its image here: renamed, it would fall through to the mixed pattern.
    PixbufPtr image = std::string(c.name) == "all transparent"
                          ? filled_image(c.width, c.height, true, 0xFFFFFF00)
                          : (c.noise ? noisy_image(c.width, c.height, c.alpha)
                                     : make_image(c.width, c.height, c.alpha, mixed_pixel));
    const std::string one = banded(image.get(), 1);
    EXPECT_EQ(banded(image.get(), 3), one);
    PixbufPtr decoded = decode_png(one);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(same_pixels(decoded.get(), image.get()));

    const std::vector<Chunk> chunks = chunks_of(one);
    const std::uint64_t rows =
        png_rows_per_band(std::uint64_t(c.width) * (c.alpha ? 4 : 3), kPngBandBytes);
    // IHDR, sBIT and IEND make the 3, and each band gives one IDAT chunk, with the division
    // rounded up. At 1023 rows a band, 1023 rows give 2045 / 1023 = 1 band and 1024 rows give 2046
    // / 1023 = 2. This is an ASSERT because the lines below index the chunks.
    ASSERT_EQ(chunks.size(), 3 + (c.height + rows - 1) / rows);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "sBIT");
    // sBIT holds one byte per channel, each giving 8 significant bits.
    EXPECT_EQ(chunks[1].data, std::string(c.alpha ? 4 : 3, char(8)));
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_EQ(inflated(image_data(chunks)), filtered_rows(image.get()));

    dir.write("canvas.png", one);
    const std::string check = "pngcheck -q " + dir.file("canvas.png");
    int status = -1;
    // Success here means only that the program ran; its verdict is in the exit status, checked
    // next.
    ASSERT_TRUE(g_spawn_command_line_sync(check.c_str(), nullptr, nullptr, &status, nullptr));
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << check;
  }
}

TEST(PngBands, SmallBandsGiveTheSameBytesForAnyJobs) {
  PixbufPtr image = make_image(211, 157, true, mixed_pixel);
  // A filtered row takes 211 * 4 + 1 = 845 bytes, so these sizes give 1, 1, 4 and 35 rows a band.
  // The first is smaller than a row. The last makes only 5 bands, fewer than the 16 jobs tried
  // below.
  for (std::size_t band_bytes : {1, 900, 4096, 30000}) {
    SCOPED_TRACE(band_bytes);
    const std::string one = banded(image.get(), 1, band_bytes);
    for (unsigned jobs : {2u, 5u, 16u}) EXPECT_EQ(banded(image.get(), jobs, band_bytes), one);
    PixbufPtr decoded = decode_png(one);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(same_pixels(decoded.get(), image.get()));
    const std::uint64_t rows_per_band = png_rows_per_band(std::uint64_t{211} * 4, band_bytes);
    EXPECT_EQ(chunks_of(one).size(), 3 + (157 + rows_per_band - 1) / rows_per_band);
  }
}

TEST(PngBands, RowsPerBand) {
  // A row costs its bytes plus one for the filter type: 8 / (3 + 1) = 2 rows. A row too long for
  // the band still gets a band of its own, so the result does not drop to 0.
  const struct {
    std::uint64_t row_bytes;
    std::size_t band_bytes;
    std::uint64_t rows;
  } cases[] = {
      {1023, kPngBandBytes, 1024},
      {1024, kPngBandBytes, 1023},
      {kPngBandBytes, kPngBandBytes, 1},
      {std::uint64_t{1} << 30, kPngBandBytes, 1},
      {3, 4, 1},
      {3, 8, 2},
  };
  for (const auto &c : cases)
    EXPECT_EQ(png_rows_per_band(c.row_bytes, c.band_bytes), c.rows) << c.row_bytes;
}

TEST(PngBands, AFailingSinkStopsTheWritingWithItsError) {
  PixbufPtr image = noisy_image(300, 300, true);
  // A limit of 0 refuses the first bytes offered. The largest limit lets many bands through before
  // the failure, as 300 × 300 RGBA noise is 360000 bytes and hardly shrinks.
  for (std::size_t allowed : {0, 10, 40, 100000}) {
    SCOPED_TRACE(allowed);
    std::size_t taken = 0;
    // Cleared so that ENOSPC left from the previous limit cannot satisfy the check below.
    errno = 0;
    const bool written = write_png_in_bands(
        image.get(), 4,
        [&](const char *, std::size_t size) {
          if (taken + size > allowed) {
            errno = ENOSPC;
            return false;
          }
          taken += size;
          return true;
        },
        kPngDefaultLevel, 4096);
    EXPECT_FALSE(written);
    EXPECT_EQ(errno, ENOSPC);
  }
}

TEST(PngBands, AViewIsWrittenFromItsOwnRows) {
  PixbufPtr parent = make_image(40, 30, true, mixed_pixel);
  // The view shares its parent's pixels and stride: its rows hold 20 * 4 = 80 bytes but stand at
  // least 160 apart. A writer that took them as adjacent would pick up pixels outside the view.
  PixbufPtr view(gdk_pixbuf_new_subpixbuf(parent.get(), 5, 3, 20, 10));
  PixbufPtr copy(gdk_pixbuf_copy(view.get()));
  const std::string bytes = banded(view.get(), 2, 100);
  EXPECT_EQ(bytes, banded(copy.get(), 1, 100));
  PixbufPtr decoded = decode_png(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(same_pixels(decoded.get(), copy.get()));
}

// Every zlib level gives the image's pixels, in the same bytes for any
// number of jobs, under the zlib header that deflate writes at that level.
TEST(PngBands, EveryLevelGivesThePixelsInTheSameBytesForAnyJobs) {
  PixbufPtr image = make_image(211, 157, true, mixed_pixel);
  std::vector<std::size_t> sizes;
  for (int level = 0; level <= 9; level++) {
    SCOPED_TRACE(level);
    const std::string one = banded(image.get(), 1, 4096, level);
    EXPECT_EQ(banded(image.get(), 5, 4096, level), one);
    PixbufPtr decoded = decode_png(one);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(same_pixels(decoded.get(), image.get()));
    const std::string data = image_data(chunks_of(one));
    EXPECT_EQ(inflated(data), filtered_rows(image.get()));
    const std::string rows = filtered_rows(image.get());
    std::vector<Bytef> zlib(compressBound(rows.size()));
    uLongf length = zlib.size();
    ASSERT_EQ(compress2(zlib.data(), &length, reinterpret_cast<const Bytef *>(rows.data()),
                        rows.size(), level),
              Z_OK);
    // Only the two header bytes are compared, since they record the level class; the compressed
    // data after them may differ from compress2's.
    EXPECT_EQ(data.substr(0, 2), std::string(reinterpret_cast<const char *>(zlib.data()), 2));
    sizes.push_back(one.size());
  }
  // Level 0 stores without compressing, so it must be largest. Neighbouring levels are not
  // compared, because a higher level need not give a smaller file for a given image.
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GT(sizes[1], sizes[9]);
  errno = 0;
  // Level 10 is just past zlib's range. The sink accepts everything, so the failure can come only
  // from the writer.
  EXPECT_FALSE(
      write_png_in_bands(image.get(), 1, [](const char *, std::size_t) { return true; }, 10));
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
