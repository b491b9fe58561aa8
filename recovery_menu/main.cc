// recovery_menu: a full-screen touch menu for a device in recovery.
//
// One pass, in this order: the options (the screen backend's, then the
// menu's own), the touch calibration, the screen and its fonts, the header
// picture, the first picture (the fixed screen and the buttons of the menu
// file), the input loop, and the teardown. A touched button's action ends
// the program from inside the loop (action.h).

#include "recovery_menu/calibration.h"
#include "recovery_menu/device_paths.h"
#include "recovery_menu/input_loop.h"
#include "recovery_menu/menu_screen.h"
#include "recovery_menu/menu_state.h"
#include "recovery_menu/options.h"
#include "recovery_menu/screen.h"
#include "version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const fontfile = RECOVERY_MENU_FONT_FILE;

std::string program_name(int argc, char *argv[]) {
  if (argc == 0) return "recovery_menu";
  const char *slash = std::strrchr(argv[0], '/');
  return slash ? slash + 1 : argv[0];
}

// The menu's own options, once the backend has taken its own from the
// command line. Help and the version end the program here, before the
// screen is touched; whatever else the options say, the menu comes up,
// without what is wrong in them.
MenuOptions read_options(const std::string &program, int argc, char *argv[]) {
  const OptionsReading reading =
      read_menu_options(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (reading.what) {
    case OptionsReading::help:
      std::fputs(help_text(program).c_str(), stdout);
      std::exit(0);
    case OptionsReading::version:
      std::printf("%s %s\n", program.c_str(), THEME_TOOLS_VERSION);
      std::exit(0);
    case OptionsReading::run:
      break;
  }
  for (const std::string &warning : reading.warnings)
    std::fprintf(stderr, "%s: %s\n", program.c_str(), warning.c_str());
  return reading.options;
}

}  // namespace

int main(int argc, char *argv[]) {
  // Log lines go out as they happen, ahead of whatever a button's command prints.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  DeviceList devices;
  take_screen_options(argc, argv);
  const std::string program = program_name(argc, argv);
  menu_options = read_options(program, argc, argv);
  touch_calibration = read_touch_calibration(program, menu_options.pointercal);

  open_screen(devices);
  const ScreenMode mode = screen_mode();
  screen_width = mode.width;
  screen_height = mode.height;
  pointer = start_pointer(screen_width, screen_height);
  // All three heights follow the screen's width.
  open_font(ScreenFont::small, fontfile, screen_width / 30);
  open_font(ScreenFont::normal, fontfile, screen_width / 20);
  open_font(ScreenFont::large, fontfile, screen_width / 10);

  compose_header_picture(RECOVERY_MENU_BACKGROUND_FILE);

  draw_fixed_screen();
  draw_menu_file_buttons();
  screen_flip();

  run_input_loop(devices);

  devices.clear();
  close_screen();
  return 0;
}
