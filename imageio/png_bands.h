// A PNG writer that compresses an image on several threads and gives the
// same bytes for any number of them, the way parallel gzip tools split a
// stream: the rows go in bands of about kPngBandBytes, whatever the number
// of threads. Each row is filtered as libpng chooses (the filter with the
// least sum of absolute values, the earlier one on a tie), each band is
// deflated at zlib's level 6 (or the level asked for) with the strategy that
// libpng uses for filtered rows, primed with the last 32 KiB of filtered bytes before it, and ends
// in a sync flush (the last one in the end of the stream). Each band is one
// IDAT chunk; the stream's Adler-32 is combined from the bands'. The file
// holds what the image library's own PNG saver writes (IHDR, sBIT of 8 bits,
// IDAT, IEND), so it shows the same pixels, in a few bytes less.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <functional>

constexpr std::size_t kPngBandBytes = std::size_t{1} << 20;
// zlib's level when none is asked for: the image library's saver's too.
constexpr int kPngDefaultLevel = 6;

// Takes the file's bytes in order; false with errno to stop the writing.
using PngSink = std::function<bool(const char *data, std::size_t size)>;

// Writes `image` (RGB or RGBA, 8 bits per sample) as PNG to `sink`, with up
// to `jobs` threads compressing bands while at most 2 × jobs bands wait to
// be written, each band's memory claimed first (memory.h), deflated at zlib's
// `level` (0-9). False with errno: ENOMEM when the memory for a band is not
// there even with no other band being compressed, EINVAL for an image that
// PNG cannot hold, else the sink's. `band_bytes` is for tests. Called from
// a piece's work under jobs.h, the bands go to that pool's jobs.
bool write_png_in_bands(GdkPixbuf *image, unsigned jobs, const PngSink &sink,
                        int level = kPngDefaultLevel, std::size_t band_bytes = kPngBandBytes);

// The rows of each band: band_bytes / (1 + row_bytes), at least 1.
std::uint64_t png_rows_per_band(std::uint64_t row_bytes, std::size_t band_bytes);

// The filter byte and filtered bytes of one row of `row_bytes` bytes at
// `bytes_per_pixel` (3 or 4), as libpng chooses among the filters it allows, into
// `out` (1 + row_bytes bytes). `previous` is the row above, or null for the
// first row; `single_row` and `single_column` take out the filters that
// libpng leaves out for such images.
void filter_png_row(const guint8 *row, const guint8 *previous, std::size_t row_bytes,
                    int bytes_per_pixel, bool single_row, bool single_column, guint8 *out);
