// recovery_menu: a full-screen touch menu for a device in recovery.
//
// Start-up opens the screen (screen.h) and reads the menu's own options,
// opens the fonts, draws the header strip and the buttons of the menu file,
// shows the first picture and hands over to the input loop. Everything is
// released in a fixed order when the loop ends.

#include "recovery_menu/device_paths.h"
#include "recovery_menu/input_loop.h"
#include "recovery_menu/menu_file.h"
#include "recovery_menu/menu_screen.h"
#include "recovery_menu/menu_state.h"
#include "recovery_menu/screen.h"
#include "version.h"

#include <cerrno>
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

// A pointercal file is a line of numbers; anything longer is not one.
constexpr std::size_t kPointercalBytes = 4096;

[[noreturn]] void refuse_calibration(const std::string &program, const std::string &why) {
  std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), menu_options.pointercal.c_str(),
               why.c_str());
  std::exit(2);
}

void read_calibration(const std::string &program) {
  errno = 0;
  const MenuFile file = open_menu_file(menu_options.pointercal.c_str());
  if (!file) refuse_calibration(program, errno ? std::strerror(errno) : "not a regular file");
  std::string text(kPointercalBytes + 1, '\0');
  text.resize(std::fread(&text[0], 1, text.size(), file.get()));
  if (std::ferror(file.get())) refuse_calibration(program, std::strerror(errno));
  touch_calibration = text.size() <= kPointercalBytes ? parse_pointercal(text) : std::nullopt;
  if (!touch_calibration) {
    refuse_calibration(program,
                       "not a touch calibration (seven integers, as ts_calibrate writes, "
                       "then optionally the screen's width and height)");
  }
}

// The menu's own options, once DirectFB has taken its own from the command
// line. Help, the version and a wrong command line end the program here,
// before the screen is touched.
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
    case OptionsReading::usage_error:
      std::fprintf(stderr, "%s: %s\n%s", program.c_str(), reading.error.c_str(),
                   usage_line(program).c_str());
      std::exit(2);
    case OptionsReading::run:
      break;
  }
  menu_options = reading.options;
  if (!menu_options.pointercal.empty()) read_calibration(program);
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
