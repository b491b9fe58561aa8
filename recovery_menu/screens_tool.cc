// recovery_menu_screens_<backend>: every screen that the menu draws, drawn
// by one backend into memory and written as PPM pictures, so that a test can
// compare the backends pixel for pixel (tests/menu/compare_backends.py).
//   recovery_menu_screens_<backend> DEPTH FONT PICTURE OUTDIR
// DEPTH is 16, 24 or 32 bits a pixel; the screen is 800 x 480.

#include "recovery_menu/menu_screen.h"
#include "recovery_menu/menu_state.h"
#include "recovery_menu/screen.h"
#include "recovery_menu/screen_memory.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;

bool write_screen(const std::string &folder, const char *name) {
  const std::vector<std::uint8_t> rgb = memory_screen_rgb();
  const std::string path = folder + "/" + name + ".ppm";
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", kWidth, kHeight);
  const bool written = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size() &&
                       rgb.size() == std::size_t(kWidth) * kHeight * 3;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s DEPTH FONT PICTURE OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string out = argv[4];
  open_memory_screen(kWidth, kHeight, std::atoi(argv[1]));
  const ScreenMode mode = screen_mode();
  screen_width = mode.width;
  screen_height = mode.height;
  open_font(ScreenFont::small, argv[2], screen_width / 30);
  open_font(ScreenFont::normal, argv[2], screen_width / 20);
  open_font(ScreenFont::large, argv[2], screen_width / 10);
  compose_header_picture(argv[3]);
  // Labels kept, so that the menu can be drawn again with a button pressed.
  menu_options.confirm = true;

  bool written = true;
  draw_fixed_screen();
  draw_button(100, 60, "Factory reset", "true");
  draw_button(450, 200, "Réinstaller, AVA Tô", "true");
  written &= write_screen(out, "first");
  draw_menu(&buttons.front());
  written &= write_screen(out, "pressed");
  draw_time_out_screen();
  written &= write_screen(out, "time_out");
  draw_menu(nullptr);
  draw_wait_screen();
  written &= write_screen(out, "wait");
  draw_result_screen("Failed (status 3).");
  written &= write_screen(out, "result");

  buttons.clear();
  draw_fixed_screen();
  const char *labels[] = {"Check storage", "Save logs to USB", "Wi-Fi: off", "Kernel 6.1 (old)",
                          "Shell",         "{[|]} 100% ~/x"};
  for (int i = 0; i < 6; ++i)
    draw_button(40 + (i % 2) * 380, 40 + (i / 2) * 140, labels[i], "true");
  written &= write_screen(out, "rows");
  close_screen();
  if (!written)
    std::fprintf(stderr, "%s: could not write the screens into %s\n", argv[0], out.c_str());
  return written ? 0 : 1;
}
