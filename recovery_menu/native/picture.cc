#include "recovery_menu/native/picture.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#if RECOVERY_MENU_JPEG
#include <jpeglib.h>
#endif

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng's reader of one file, ended however its use ends.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngReader() {
    // Quiet: a damaged picture is no message of its own, as with DirectFB.
    png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    if (png) info = png_create_info_struct(png);
  }
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
  PngReader(const PngReader &) = delete;
  PngReader &operator=(const PngReader &) = delete;
};

bool png_size(std::FILE *file, PictureSize &size) {
  PngReader reader;
  if (!reader.info) return false;
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_init_io(reader.png, file);
  png_read_info(reader.png, reader.info);
  size.width = static_cast<int>(png_get_image_width(reader.png, reader.info));
  size.height = static_cast<int>(png_get_image_height(reader.png, reader.info));
  return size.width > 0 && size.height > 0;
}

// Every PNG as 8-bit RGBA: palettes and grey expanded, 16-bit samples cut,
// an alpha of 255 where the file has none.
bool png_decode(std::FILE *file, const PictureSize &size, std::vector<std::uint8_t> &rgba) {
  PngReader reader;
  if (!reader.info) return false;
  std::vector<png_bytep> rows(size.height);
  for (int y = 0; y < size.height; ++y) rows[y] = &rgba[std::size_t(y) * size.width * 4];
  volatile bool header_read = false;
  if (setjmp(png_jmpbuf(reader.png))) return header_read;
  png_init_io(reader.png, file);
  png_read_info(reader.png, reader.info);
  header_read = true;
  png_set_expand(reader.png);
  png_set_strip_16(reader.png);
  png_set_gray_to_rgb(reader.png);
  png_set_add_alpha(reader.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  png_read_image(reader.png, rows.data());
  return true;
}

#if RECOVERY_MENU_JPEG
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

struct JpegReader {
  jpeg_decompress_struct info{};
  JpegError error{};
  JpegReader() {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) {
      std::longjmp(reinterpret_cast<JpegError *>(common->err)->jump, 1);
    };
    error.manager.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&info);
  }
  ~JpegReader() { jpeg_destroy_decompress(&info); }
  JpegReader(const JpegReader &) = delete;
  JpegReader &operator=(const JpegReader &) = delete;
};

bool jpeg_size(std::FILE *file, PictureSize &size) {
  JpegReader reader;
  if (setjmp(reader.error.jump)) return false;
  jpeg_stdio_src(&reader.info, file);
  jpeg_read_header(&reader.info, TRUE);
  size.width = static_cast<int>(reader.info.image_width);
  size.height = static_cast<int>(reader.info.image_height);
  return size.width > 0 && size.height > 0;
}

bool jpeg_decode(std::FILE *file, const PictureSize &size, std::vector<std::uint8_t> &rgba) {
  JpegReader reader;
  volatile bool header_read = false;
  volatile int row = 0;
  if (setjmp(reader.error.jump)) return header_read;
  jpeg_stdio_src(&reader.info, file);
  jpeg_read_header(&reader.info, TRUE);
  header_read = true;
  reader.info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&reader.info);
  if (int(reader.info.output_width) != size.width || int(reader.info.output_height) != size.height)
    return true;
  while (row < size.height) {
    JSAMPROW line = &rgba[std::size_t(row) * size.width * 4];
    if (jpeg_read_scanlines(&reader.info, &line, 1) != 1) break;
    row = row + 1;
  }
  return true;
}
#endif

}  // namespace

PictureFormat picture_format(const std::uint8_t *start, std::size_t length) {
  if (length >= sizeof kPngSignature &&
      std::memcmp(start, kPngSignature, sizeof kPngSignature) == 0)
    return PictureFormat::png;
#if RECOVERY_MENU_JPEG
  if (length >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF)
    return PictureFormat::jpeg;
#endif
  return PictureFormat::unknown;
}

bool read_picture_size(std::FILE *file, PictureFormat format, PictureSize &size) {
  bool read = false;
  if (format == PictureFormat::png) read = png_size(file, size);
#if RECOVERY_MENU_JPEG
  if (format == PictureFormat::jpeg) read = jpeg_size(file, size);
#endif
  std::rewind(file);
  return read;
}

bool decode_picture(std::FILE *file, PictureFormat format, const PictureSize &size,
                    std::vector<std::uint8_t> &rgba) {
  rgba.assign(std::size_t(size.width) * size.height * 4, 0);
  if (format == PictureFormat::png) return png_decode(file, size, rgba);
#if RECOVERY_MENU_JPEG
  if (format == PictureFormat::jpeg) return jpeg_decode(file, size, rgba);
#endif
  return false;
}
