#include "imageio/png_bands.h"

#include "base/jobs.h"
#include "base/memory.h"
#include "imageio/image_scan.h"
#include "imageio/worker_log.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kDictionaryBytes = 32768;  // deflate's window
constexpr int kMemoryLevel = 8;
// zlib's state for these settings, beside its input and output.
constexpr std::uint64_t kDeflateStateBytes = std::uint64_t{300} * 1024;

// The zlib stream's header for a 32 KiB window, as deflate writes it at
// `level`: the level's class in the flags, which make the two bytes a
// multiple of 31.
std::string zlib_header(int level) {
  const unsigned level_class = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = 0x7800 | level_class << 6;
  header += 31 - header % 31;
  return {char(header >> 8), char(header & 0xFF)};
}

enum Filter { kNone, kSub, kUp, kAverage, kPaeth };

inline unsigned magnitude(guint8 value) { return value < 128 ? value : 256 - value; }

inline guint8 paeth_predictor(int a, int b, int c) {
  const int p = b - c, q = a - c;
  const int pa = p < 0 ? -p : p, pb = q < 0 ? -q : q, pc = p + q < 0 ? -(p + q) : p + q;
  return guint8((pa <= pb && pa <= pc) ? a : (pb <= pc) ? b : c);
}

// The filtered byte at `i` of a row, with `previous` the row above (zeros
// for the first row); `bpp` bytes a pixel. The first pixel has no left
// neighbours.
template <Filter filter, std::size_t bpp, bool first_pixel>
inline guint8 filtered(const guint8 *row, const guint8 *previous, std::size_t i) {
  const int left = first_pixel ? 0 : row[i - bpp];
  const int upper_left = first_pixel ? 0 : previous[i - bpp];
  switch (filter) {
    case kNone:
      return row[i];
    case kSub:
      return guint8(row[i] - left);
    case kUp:
      return guint8(row[i] - previous[i]);
    case kAverage:
      return guint8(row[i] - ((left + previous[i]) >> 1));
    case kPaeth:
      return guint8(row[i] - paeth_predictor(left, previous[i], upper_left));
  }
  return 0;
}

// Rows are summed this many bytes at a time between tests of the limit,
// which leaves the loop inside free of them.
constexpr std::size_t kSumStretch = 256;

// The filter's sum of magnitudes, given up once it passes `limit`: then it
// is not the least, whatever the rest of the row holds.
template <Filter filter, std::size_t bpp>
std::uint64_t filter_sum(const guint8 *row, const guint8 *previous, std::size_t row_bytes,
                         std::uint64_t limit) {
  std::uint64_t sum = 0;
  const std::size_t first = std::min(bpp, row_bytes);
  for (std::size_t i = 0; i < first; i++)
    sum += magnitude(filtered<filter, bpp, true>(row, previous, i));
  for (std::size_t start = first; start < row_bytes && sum <= limit; start += kSumStretch) {
    const std::size_t end = std::min(row_bytes, start + kSumStretch);
    unsigned stretch = 0;
    for (std::size_t i = start; i < end; i++)
      stretch += magnitude(filtered<filter, bpp, false>(row, previous, i));
    sum += stretch;
  }
  return sum;
}

template <Filter filter, std::size_t bpp>
void apply_filter(const guint8 *row, const guint8 *previous, std::size_t row_bytes, guint8 *out) {
  out[0] = filter;
  const std::size_t first = std::min(bpp, row_bytes);
  for (std::size_t i = 0; i < first; i++)
    out[1 + i] = filtered<filter, bpp, true>(row, previous, i);
  for (std::size_t i = first; i < row_bytes; i++)
    out[1 + i] = filtered<filter, bpp, false>(row, previous, i);
}

template <std::size_t bpp>
void filter_row(const guint8 *row, const guint8 *previous, std::size_t row_bytes, bool single_row,
                bool single_column, guint8 *out) {
  Filter best = kNone;
  std::uint64_t least = filter_sum<kNone, bpp>(row, previous, row_bytes, UINT64_MAX);
  auto consider = [&](Filter filter, std::uint64_t sum) {
    if (sum < least) {
      least = sum;
      best = filter;
    }
  };
  if (!single_column) consider(kSub, filter_sum<kSub, bpp>(row, previous, row_bytes, least));
  if (!single_row) consider(kUp, filter_sum<kUp, bpp>(row, previous, row_bytes, least));
  if (!single_row && !single_column) {
    consider(kAverage, filter_sum<kAverage, bpp>(row, previous, row_bytes, least));
    consider(kPaeth, filter_sum<kPaeth, bpp>(row, previous, row_bytes, least));
  }
  switch (best) {
    case kNone:
      return apply_filter<kNone, bpp>(row, previous, row_bytes, out);
    case kSub:
      return apply_filter<kSub, bpp>(row, previous, row_bytes, out);
    case kUp:
      return apply_filter<kUp, bpp>(row, previous, row_bytes, out);
    case kAverage:
      return apply_filter<kAverage, bpp>(row, previous, row_bytes, out);
    case kPaeth:
      return apply_filter<kPaeth, bpp>(row, previous, row_bytes, out);
  }
}

struct ImageRows {
  const guint8 *pixels;
  std::size_t rowstride;
  std::size_t row_bytes;
  int bytes_per_pixel;
  int width, height;
};

const guint8 *row_at(const ImageRows &image, std::uint64_t y) {
  return image.pixels + y * image.rowstride;
}

// Rows [first, end) filtered, one after the other, appended to `out`.
void filter_rows(const ImageRows &image, std::uint64_t first, std::uint64_t end,
                 std::vector<guint8> &out) {
  const std::size_t start = out.size();
  out.resize(start + (end - first) * (1 + image.row_bytes));
  guint8 *to = out.data() + start;
  for (std::uint64_t y = first; y < end; y++, to += 1 + image.row_bytes)
    filter_png_row(row_at(image, y), y == 0 ? nullptr : row_at(image, y - 1), image.row_bytes,
                   image.bytes_per_pixel, image.height == 1, image.width == 1, to);
}

// One band compressed: its IDAT chunk's data but for the stream's checksum,
// which only the last band carries.
struct Band {
  std::string data;
  uLong adler = 1;           // of the band's filtered bytes
  std::uint64_t length = 0;  // of those bytes
  bool short_of_memory = false;
  bool failed = false;
};

// Filtered bytes handed to deflate at a time: a band's rows are filtered a
// stretch at a time, so that no band holds its filtered rows whole.
constexpr std::size_t kStretchBytes = 65536;

// Appends what deflate makes of `size` bytes at `data` to `out`, flushed as
// `flush` says.
bool deflate_into(z_stream &stream, const guint8 *data, std::size_t size, int flush,
                  std::string &out) {
  stream.next_in = const_cast<Bytef *>(data);
  stream.avail_in = uInt(size);
  Bytef buffer[16384];
  do {
    stream.next_out = buffer;
    stream.avail_out = sizeof buffer;
    if (deflate(&stream, flush) == Z_STREAM_ERROR) return false;
    out.append(reinterpret_cast<const char *>(buffer), sizeof buffer - stream.avail_out);
  } while (stream.avail_out == 0);
  return true;
}

struct BandWriter {
  ImageRows image;
  int level;
  std::uint64_t rows_per_band;
  std::size_t count;
  std::vector<Band> bands;
  std::atomic<bool> stopped{false};  // the sink failed: the rest is not needed
};

// Filters and deflates band `index`; false when short of memory.
bool compress_band(BandWriter &writer, std::size_t index) {
  Band &band = writer.bands[index];
  band = Band();
  if (writer.stopped) return true;
  const ImageRows &image = writer.image;
  const std::uint64_t first = index * writer.rows_per_band;
  const std::uint64_t end = std::min<std::uint64_t>(first + writer.rows_per_band, image.height);
  const std::uint64_t filtered_row = 1 + image.row_bytes;
  const std::uint64_t input = (end - first) * filtered_row;
  // The rows before the band whose filtered bytes end the dictionary.
  const std::uint64_t back =
      std::min<std::uint64_t>(first, (kDictionaryBytes + filtered_row - 1) / filtered_row);
  const std::uint64_t rows_per_stretch = std::max<std::uint64_t>(kStretchBytes / filtered_row, 1);
  const std::uint64_t needed = back * filtered_row + rows_per_stretch * filtered_row +
                               deflateBound(nullptr, input) + kDeflateStateBytes;
  // Claimed until the band's buffers are written, when they show in use.
  const MemoryClaim claim(needed);
  if (!claim) {
    band.short_of_memory = true;
    return false;
  }
  std::vector<guint8> rows;
  filter_rows(image, first - back, first, rows);
  if (rows.size() > kDictionaryBytes) rows.erase(rows.begin(), rows.end() - kDictionaryBytes);
  // A raw deflate stream primed with the dictionary, ending in a sync flush
  // or, for the last band, the stream's end.
  z_stream stream{};
  if (deflateInit2(&stream, writer.level, Z_DEFLATED, -15, kMemoryLevel, Z_FILTERED) != Z_OK) {
    band.failed = true;
    return true;
  }
  band.failed =
      !rows.empty() && deflateSetDictionary(&stream, rows.data(), uInt(rows.size())) != Z_OK;
  if (index == 0) band.data = zlib_header(writer.level);
  const int end_flush = index + 1 == writer.count ? Z_FINISH : Z_SYNC_FLUSH;
  for (std::uint64_t y = first; y < end && !band.failed; y += rows_per_stretch) {
    const std::uint64_t stretch_end = std::min(end, y + rows_per_stretch);
    rows.clear();
    filter_rows(image, y, stretch_end, rows);
    band.adler = adler32(band.adler, rows.data(), uInt(rows.size()));
    band.length += rows.size();
    band.failed = !deflate_into(stream, rows.data(), rows.size(),
                                stretch_end == end ? end_flush : Z_NO_FLUSH, band.data);
  }
  deflateEnd(&stream);
  // It waits for its turn in no more room than it needs.
  band.data.shrink_to_fit();
  return true;
}

void put_u32(std::string &out, std::uint32_t value) {
  const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
  out.append(bytes, 4);
}

// A chunk of `type` with `data`, to the sink.
bool write_chunk(const PngSink &sink, const char *type, const std::string &data) {
  std::string head;
  put_u32(head, std::uint32_t(data.size()));
  head.append(type, 4);
  uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
  for (std::size_t done = 0; done < data.size();) {
    const uInt chunk = uInt(std::min<std::size_t>(data.size() - done, std::size_t{1} << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef *>(data.data()) + done, chunk);
    done += chunk;
  }
  std::string tail;
  put_u32(tail, std::uint32_t(crc));
  return sink(head.data(), head.size()) && sink(data.data(), data.size()) &&
         sink(tail.data(), tail.size());
}

}  // namespace

std::uint64_t png_rows_per_band(std::uint64_t row_bytes, std::size_t band_bytes) {
  return std::max<std::uint64_t>(band_bytes / (1 + row_bytes), 1);
}

void filter_png_row(const guint8 *row, const guint8 *previous, std::size_t row_bytes,
                    int bytes_per_pixel, bool single_row, bool single_column, guint8 *out) {
  std::vector<guint8> zeros;
  if (previous == nullptr) {
    zeros.assign(row_bytes, 0);
    previous = zeros.data();
  }
  if (bytes_per_pixel == 3)
    filter_row<3>(row, previous, row_bytes, single_row, single_column, out);
  else
    filter_row<4>(row, previous, row_bytes, single_row, single_column, out);
}

bool write_png_in_bands(GdkPixbuf *image, unsigned jobs, const PngSink &sink, int level,
                        std::size_t band_bytes) {
  const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  const int channels = gdk_pixbuf_get_n_channels(image);
  const bool alpha = gdk_pixbuf_get_has_alpha(image);
  if (width <= 0 || height <= 0 || gdk_pixbuf_get_bits_per_sample(image) != 8 ||
      channels != (alpha ? 4 : 3) || std::uint64_t(width) * channels >= (std::uint64_t{1} << 31) ||
      level < 0 || level > 9) {
    errno = EINVAL;
    return false;
  }
  BandWriter writer;
  writer.level = level;
  writer.image = {gdk_pixbuf_read_pixels(image),
                  std::size_t(gdk_pixbuf_get_rowstride(image)),
                  std::size_t(width) * channels,
                  channels,
                  width,
                  height};
  writer.rows_per_band = png_rows_per_band(writer.image.row_bytes, band_bytes);
  writer.count =
      std::size_t((std::uint64_t(height) + writer.rows_per_band - 1) / writer.rows_per_band);
  writer.bands.resize(writer.count);

  std::string header;
  put_u32(header, std::uint32_t(width));
  put_u32(header, std::uint32_t(height));
  header += char(8);              // bits per sample
  header += char(alpha ? 6 : 2);  // RGBA or RGB
  header.append(3, char(0));      // deflate, adaptive filters, no interlace
  const std::string significant_bits(alpha ? 4 : 3, char(8));
  if (!sink(reinterpret_cast<const char *>(kPngSignature), sizeof kPngSignature) ||
      !write_chunk(sink, "IHDR", header) || !write_chunk(sink, "sBIT", significant_bits))
    return false;

  JobsPlan plan;
  plan.jobs = std::max(jobs, 1u);
  plan.window = 2 * std::uint64_t(plan.jobs);
  plan.worker_log = glib_worker_log();
  int error = 0;
  uLong adler = 1;
  run_pieces_in_order(
      writer.count, plan, [&](std::size_t i) { return compress_band(writer, i); },
      [&](std::size_t i) {
        Band band = std::move(writer.bands[i]);
        if (error != 0) return;
        if (band.short_of_memory || band.failed) {
          error = band.short_of_memory ? ENOMEM : EINVAL;
        } else {
          adler = adler32_combine(adler, band.adler, z_off_t(band.length));
          if (i + 1 == writer.count) put_u32(band.data, std::uint32_t(adler));
          if (!write_chunk(sink, "IDAT", band.data)) error = errno ? errno : EIO;
        }
        if (error != 0) writer.stopped = true;
      });
  if (error == 0 && !write_chunk(sink, "IEND", std::string())) error = errno ? errno : EIO;
  errno = error;
  return error == 0;
}
