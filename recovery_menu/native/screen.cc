// The menu's screen drawn natively: a canvas in memory in the frame buffer's
// own format, copied to the frame buffer on each flip; text through
// FreeType, the header picture through libpng (and libjpeg).
#include "recovery_menu/screen.h"

#include "base/memory.h"
#include "recovery_menu/background.h"
#include "recovery_menu/input.h"
#include "recovery_menu/native/canvas.h"
#include "recovery_menu/native/console.h"
#include "recovery_menu/native/dfb_words.h"
#include "recovery_menu/native/font.h"
#include "recovery_menu/native/framebuffer.h"
#include "recovery_menu/native/input_devices.h"
#include "recovery_menu/native/picture.h"
#include "recovery_menu/regular_file.h"
#include "recovery_menu/screen_memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// The words of DirectFB's own error reports, so that a picture's message
// reads the same in both backends.
constexpr const char *kFileNotFound = "The specified file has not been found";
constexpr const char *kNoImplementation =
    "No implementation for this interface or content type has been found";
constexpr const char *kLimitExceeded =
    "Attempted to exceed limit, i.e. any kind of maximum size, count etc";
constexpr const char *kNoMemory = "There's not enough local system memory";
constexpr const char *kIoError = "A general I/O error occured";

const char *program = "recovery_menu";
NativeOptions options;
FrameBuffer frame_buffer;
Canvas canvas;
FT_Library freetype = nullptr;
Font fonts[3];
ScreenFont current_font = ScreenFont::normal;
Rgba colour{0, 0, 0, 0};
std::optional<Canvas> header_picture;

Font &font_of(ScreenFont font) { return fonts[static_cast<int>(font)]; }

[[noreturn]] void no_screen(const std::string &what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::exit(kNoScreenStatus);
}

const char *base_name(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

void take_screen_options(int &argc, char **&argv, const char *, int) {
  if (argc > 0) program = base_name(argv[0]);
  std::vector<std::string> warnings;
  int kept = argc > 0 ? 1 : 0;
  for (int i = kept; i < argc; ++i) {
    const char *word = argv[i];
    if (std::strcmp(word, "--dfb-help") == 0) {
      std::fputs(dfb_words_help().c_str(), stdout);
      std::exit(0);
    }
    if (std::strncmp(word, "--dfb:", 6) == 0) {
      read_dfb_words(word + 6, options, warnings);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argv[kept] = nullptr;
  argc = kept;
  for (const std::string &warning : warnings)
    std::fprintf(stderr, "%s: %s\n", program, warning.c_str());
}

void open_screen(DeviceList &devices, const char *, int) {
  std::string why, warning;
  if (!open_frame_buffer(options.fbdev, options.mode_width, options.mode_height, frame_buffer, why,
                         warning)) {
    no_screen("no frame buffer to draw on: " + why);
  }
  if (!warning.empty()) std::fprintf(stderr, "%s: %s\n", program, warning.c_str());
  try {
    canvas = make_canvas(frame_buffer.width, frame_buffer.height, frame_buffer.layout);
  } catch (const std::bad_alloc &) {
    no_screen("no memory for a picture of the screen's size");
  }
  take_console();
  open_input_devices(options.input_devices);
  list_input_devices(devices);
}

void open_memory_screen(int width, int height, int bits_per_pixel) {
  canvas = make_canvas(width, height,
                       bits_per_pixel == 16   ? kRgb16
                       : bits_per_pixel == 24 ? kRgb24
                                              : kRgb32);
}

std::vector<std::uint8_t> memory_screen_rgb() {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(std::size_t(canvas.width) * canvas.height * 3);
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      const Rgba pixel = unpack_pixel(canvas.layout, load_pixel(canvas, x, y));
      rgb.insert(rgb.end(), {pixel.red, pixel.green, pixel.blue});
    }
  }
  return rgb;
}

ScreenMode screen_mode() {
  return ScreenMode{canvas.width, canvas.height, canvas.layout.bits_per_pixel};
}

void open_font(ScreenFont font, const char *font_file, int height, const char *, int) {
  if (!freetype && FT_Init_FreeType(&freetype) != 0) no_screen("FreeType can't be started");
  // The file first, so that the reason is the system's own.
  std::FILE *file = std::fopen(font_file, "rb");
  if (!file)
    no_screen(std::string("no font to draw with: ") + font_file + ": " + std::strerror(errno));
  std::fclose(file);
  std::string why;
  if (!open_font_file(freetype, font_file, height, font_of(font), why))
    no_screen(std::string("no font to draw with: ") + font_file + ": " + why);
}

void screen_clear(ScreenColour c) {
  fill_rectangle(canvas, 0, 0, canvas.width, canvas.height, Rgba{c.red, c.green, c.blue, c.alpha});
}

void screen_set_colour(ScreenColour c) { colour = Rgba{c.red, c.green, c.blue, c.alpha}; }

void screen_fill_rectangle(int x, int y, int width, int height) {
  fill_rectangle(canvas, x, y, width, height, colour);
}

void screen_set_font(ScreenFont font) { current_font = font; }

int screen_text_width(ScreenFont font, const char *text, int length) {
  const std::size_t bytes = length < 0 ? std::strlen(text) : std::size_t(length);
  return text_width(font_of(font), decode_utf8(text, bytes));
}

void screen_draw_text(const char *text, int length, int x, int y, TextPlace place) {
  const std::size_t bytes = length < 0 ? std::strlen(text) : std::size_t(length);
  Font &font = font_of(current_font);
  const std::u32string characters = decode_utf8(text, bytes);
  const int left = place == TextPlace::centre ? centred_left(x, text_width(font, characters)) : x;
  draw_text(canvas, font, characters, left, y, colour);
}

void compose_header_picture(const char *path) {
  const StdioFile file(std::fopen(path, "rb"));
  if (!file) {
    report_background(path, errno == ENOENT ? kFileNotFound : std::strerror(errno));
    return;
  }
  std::uint8_t start[8] = {};
  const std::size_t got = std::fread(start, 1, sizeof start, file.get());
  std::rewind(file.get());
  const PictureFormat format = picture_format(start, got);
  PictureSize size;
  if (format == PictureFormat::unknown) {
    report_background(path, kNoImplementation);
    return;
  }
  if (!read_picture_size(file.get(), format, size)) {
    report_background(path, kIoError);
    return;
  }
  // The size comes from the picture's header alone, before any decoding;
  // the memory for decoding it is claimed before any is taken.
  if (!background_size_acceptable(size.width, size.height)) {
    report_background(path, kLimitExceeded);
    return;
  }
  const MemoryClaim claim(
      background_bytes(size.width, size.height, bytes_per_pixel(canvas.layout)));
  if (!claim) {
    report_background(path, kNoMemory);
    return;
  }
  try {
    std::vector<std::uint8_t> rgba;
    if (!decode_picture(file.get(), format, size, rgba)) return;
    header_picture = compose_over_black(rgba.data(), size.width, size.height, canvas.layout);
  } catch (const std::bad_alloc &) {
    header_picture.reset();
  }
}

void screen_draw_header_picture() {
  if (header_picture) copy_to_top_left(canvas, *header_picture);
}

void screen_flip() {
  if (frame_buffer.memory) show_on_frame_buffer(frame_buffer, canvas);
}

void close_screen() {
  header_picture.reset();
  for (Font &font : fonts) {
    font.glyphs.clear();
    font.face.reset();
  }
  if (freetype) FT_Done_FreeType(freetype);
  freetype = nullptr;
  close_input_devices();
  close_frame_buffer(frame_buffer);
  give_back_console();
}
