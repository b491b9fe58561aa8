// recovery_menu: a full-screen touch menu for a device in recovery.
//
// Start-up opens the screen (screen.h) and reads the menu's own options,
// opens the fonts, draws the header strip and the buttons of the menu file,
// shows the first picture and hands over to the input loop. Everything is
// released in a fixed order when the loop ends.

#include "recovery_menu/device_paths.h"
#include "recovery_menu/input_loop.h"
#include "recovery_menu/menu_screen.h"
#include "recovery_menu/menu_state.h"
#include "recovery_menu/screen.h"
#include "version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const fontfile = RECOVERY_MENU_FONT_FILE;

const char *source_name(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

namespace {

// The menu's own options, once DirectFB has taken its own from the command
// line. Help and the version end the program here, before the screen is
// touched; whatever else the options say, the menu comes up, without what is
// wrong in them.
void read_options(int argc, char *argv[]) {
  const std::string program = argc > 0 ? source_name(argv[0]) : "recovery_menu";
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
  menu_options = reading.options;
  if (menu_options.pointercal.empty()) return;
  const CalibrationReading calibration = read_calibration_file(menu_options.pointercal);
  if (!calibration.calibration) {
    std::fprintf(stderr, "%s: ignoring calibration file %s: %s\n", program.c_str(),
                 menu_options.pointercal.c_str(), calibration.problem.c_str());
  }
  touch_calibration = calibration.calibration;
}

}  // namespace

int main(int argc, char *argv[]) {
  // Log lines go out as they happen, ahead of whatever a button's command prints.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  DeviceList devices;
  take_screen_options(argc, argv);
  read_options(argc, argv);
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
  read_menu_file();
  screen_flip();

  run_input_loop(devices);

  devices.clear();
  close_screen();
  return 0;
}
