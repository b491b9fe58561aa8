#include "imageio/image_container.h"

#include "base/fd_io.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// The QTIF loader reads at most this many atoms, of at most this many bytes.
constexpr int kQtifMostAtoms = 10;
constexpr std::uint64_t kQtifMostAtomBytes = 100000000;
// An "anih" header: its size, the number of frames and seven more words.
constexpr std::uint32_t kAnihBytes = 36;

ContainedImage ani_icon(int fd, std::uint64_t file_size) {
  std::uint64_t at = 12;  // after "RIFF", its size and "ACON"
  bool frames = false;
  std::uint8_t chunk[12];
  while (at + 8 <= file_size) {
    if (read_at(fd, chunk, 8, off_t(at)) != 8) break;
    std::uint64_t size = read_le32(chunk + 4);
    if (memcmp(chunk, "LIST", 4) == 0) {
      at += 12;  // the list's type, then its chunks
      continue;
    }
    if (memcmp(chunk, "anih", 4) == 0) {
      std::uint8_t header[kAnihBytes];
      if (size != kAnihBytes || read_at(fd, header, kAnihBytes, off_t(at + 8)) != kAnihBytes) break;
      frames = read_le32(header + 4) > 0;
    } else if (memcmp(chunk, "icon", 4) == 0) {
      if (!frames || at + 8 + size > file_size) break;
      return {true, at + 8, size};
    }
    at += 8 + size + size % 2;  // chunks are padded to an even size
  }
  return {};
}

ContainedImage qtif_data(int fd, std::uint64_t file_size) {
  std::uint64_t at = 0;
  std::uint8_t atom[8];
  for (int n = 0; n < kQtifMostAtoms && at + 8 <= file_size; n++) {
    if (read_at(fd, atom, 8, off_t(at)) != 8) break;
    const std::uint64_t length = read_be32(atom);
    if (length < 8 || length - 8 > kQtifMostAtomBytes) break;
    if (memcmp(atom + 4, "idat", 4) == 0)
      return at + length <= file_size ? ContainedImage{true, at + 8, length - 8} : ContainedImage{};
    at += length;
  }
  return {};
}

}  // namespace

ContainedImage contained_image(int fd, ImageFormat format) {
  struct stat info;
  if (fstat(fd, &info) != 0) return {};
  const std::uint64_t size = std::uint64_t(info.st_size);
  if (format == ImageFormat::ani) return ani_icon(fd, size);
  if (format == ImageFormat::qtif) return qtif_data(fd, size);
  return {};
}
