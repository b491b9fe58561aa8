/*
 * Decides from a TIFF's header and first directory whether its image data can go to the decoder.
 * The byte order is settled first, since each later number depends on it; the directory's entries
 * then fill two parallel lists, offsets and byte counts. Paired by index and sorted, these give
 * spans whose overlap refuses the file, and the spans of a JPEG-compressed image are then scanned
 * one by one. A directory or table that can't be read gives false, while a JPEG stream cut short
 * by the file's end passes.
 */
#include "imageio/tiff_check.h"

#include "base/fd_io.h"
#include "base/memory.h"
#include "imageio/image_scan.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr std::uint16_t kCompression = 259, kStripOffsets = 273, kStripByteCounts = 279,
                        kTileOffsets = 324, kTileByteCounts = 325;
constexpr std::uint32_t kJpegCompression = 7;
constexpr std::uint16_t kShort = 3, kLong = 4;

struct Tiff {
  int fd;
  bool big_endian;

  // A short read counts as a failure, so a caller never works on a partly filled buffer.
  bool read(std::uint64_t offset, void *into, std::size_t size) const {
    return read_at(fd, into, size, off_t(offset)) == ssize_t(size);
  }
  // Takes at most 4 bytes, lowest first: the bytes 01 02 give 258 when big-endian, and 513
  // otherwise.
  std::uint32_t number(const std::uint8_t *bytes, int size) const {
    std::uint32_t value = 0;
    for (int i = 0; i < size; i++)
      value |= std::uint32_t{bytes[big_endian ? size - 1 - i : i]} << (8 * i);
    return value;
  }
};

// A directory entry's values, of SHORT or LONG type; false when they can't
// be read.
bool entry_values(const Tiff &tiff, const std::uint8_t *entry, std::vector<std::uint32_t> *values) {
  const std::uint16_t type = std::uint16_t(tiff.number(entry + 2, 2));
  const std::uint32_t count = tiff.number(entry + 4, 4);
  if (type != kShort && type != kLong) return false;
  const int size = type == kShort ? 2 : 4;
  // In 64 bits, since a count near 2^32 times 4 would wrap in 32.
  const std::uint64_t bytes = std::uint64_t{count} * size;
  // The values are in the file, so they are no larger than it; their
  // numbers take 4 bytes each beside.
  const MemoryClaim claim(bytes + 4 * std::uint64_t{count});
  if (!claim) return false;
  std::vector<std::uint8_t> raw(bytes);
  // Values of 4 bytes or fewer, such as two SHORTs, stand in the entry itself; otherwise that
  // field holds their offset in the file.
  if (bytes <= 4)
    std::copy(entry + 8, entry + 8 + bytes, raw.begin());
  else if (!tiff.read(tiff.number(entry + 8, 4), raw.data(), raw.size()))
    return false;
  values->resize(count);
  for (std::size_t i = 0; i < count; i++)
    (*values)[i] = tiff.number(raw.data() + i * std::size_t(size), size);
  return true;
}

// Whether the JPEG stream at `offset` has only the scans that a JPEG file may
// have.
bool jpeg_scans_bounded(const Tiff &tiff, std::uint64_t offset, std::uint64_t size) {
  // One scan lasts for the whole stream, so that markers split between two buffers are still
  // followed.
  ImageScan scan(ImageFormat::jpeg);
  std::uint8_t buffer[65536];
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t count = std::size_t(std::min<std::uint64_t>(sizeof buffer, size - done));
    if (!tiff.read(offset + done, buffer, count)) return true;  // the decoder's to refuse
    if (!scan_image_data(scan, buffer, count)) return false;
    done += count;
  }
  return true;
}

}  // namespace

bool tiff_strips_bounded(int fd) {
  std::uint8_t header[8];
  Tiff tiff{fd, false};
  if (!tiff.read(0, header, sizeof header)) return false;
  tiff.big_endian = header[0] == 'M';
  const std::uint32_t directory = tiff.number(header + 4, 4);
  std::uint8_t count_bytes[2];
  if (!tiff.read(directory, count_bytes, 2)) return false;
  const std::uint32_t entries = tiff.number(count_bytes, 2);
  // At most 65535 entries of 12 bytes, under 800 kB, so no memory is claimed for them.
  std::vector<std::uint8_t> table(std::size_t{entries} * 12);
  if (!tiff.read(directory + 2, table.data(), table.size())) return false;

  // Uncompressed, which the format assumes when the tag is absent.
  std::uint32_t compression = 1;
  std::vector<std::uint32_t> offsets, counts;
  for (std::uint32_t e = 0; e < entries; e++) {
    const std::uint8_t *entry = table.data() + std::size_t{12} * e;
    const std::uint16_t tag = std::uint16_t(tiff.number(entry, 2));
    std::vector<std::uint32_t> values;
    if (tag == kCompression && entry_values(tiff, entry, &values) && !values.empty())
      compression = values[0];
    // Offsets and sizes that can't be read leave the decoder nothing.
    std::vector<std::uint32_t> *spans_part = tag == kStripOffsets || tag == kTileOffsets ? &offsets
                                             : tag == kStripByteCounts || tag == kTileByteCounts
                                                 ? &counts
                                                 : nullptr;
    if (spans_part != nullptr && !entry_values(tiff, entry, spans_part)) return false;
  }

  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  // An offset or count without a partner is ignored. Empty spans are dropped, as one lying inside
  // another would pass for an overlap.
  for (std::size_t i = 0; i < std::min(offsets.size(), counts.size()); i++)
    if (counts[i] > 0) spans.emplace_back(offsets[i], counts[i]);
  // Once sorted by offset, comparing neighbours is enough. Spans may touch: 100 bytes at 8 end at
  // 108, where the next may start.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); i++)
    if (spans[i - 1].first + spans[i - 1].second > spans[i].first) return false;
  if (compression == kJpegCompression)
    for (const auto &[offset, size] : spans)
      if (!jpeg_scans_bounded(tiff, offset, size)) return false;
  return true;
}
