// recovery_menu: a full-screen touch menu for a device in recovery.
//
// Start-up brings up DirectFB, reads the menu's own options and creates
// every graphics object, draws the header strip and the buttons of the menu
// file, shows the first picture and hands over to the input loop. Everything
// is released in a fixed order when the loop ends.

#include "fileio/memory.h"
#include "recovery_menu/background.h"
#include "recovery_menu/device_paths.h"
#include "recovery_menu/input_loop.h"
#include "recovery_menu/menu_screen.h"
#include "recovery_menu/menu_state.h"
#include "version.h"

#include <directfb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

IDirectFB *dfb = nullptr;
IDirectFBEventBuffer *events = nullptr;
IDirectFBSurface *primary = nullptr;
int screen_width = 0;
int screen_height = 0;
IDirectFBFont *font_small = nullptr;
IDirectFBFont *font_normal = nullptr;
IDirectFBFont *font_large = nullptr;
IDirectFBSurface *background = nullptr;
PointerState pointer;
ButtonList buttons;
MenuOptions menu_options;
std::optional<Calibration> touch_calibration;

namespace {

const char *const fontfile = RECOVERY_MENU_FONT_FILE;

const char *source_name(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

// The calls the menu can't do without: on failure, say where, and let
// DirectFB report the call with its error and end the process.
#define DFB_CHECK(call)                                                      \
  do {                                                                       \
    const DFBResult check_result = (call);                                   \
    if (check_result != DFB_OK) {                                            \
      std::fprintf(stderr, "%s <%d>:\n\t", source_name(__FILE__), __LINE__); \
      DirectFBErrorFatal(#call, check_result);                               \
    }                                                                        \
  } while (0)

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

// The picture at its own size, its transparent parts turned black, in the
// screen's pixel format so that showing it is a plain copy. A picture that
// can't be had leaves background at nullptr.
void report_background(DFBResult result) {
  std::fprintf(stderr, "Couldn't load image from file '%s': %s\n", RECOVERY_MENU_BACKGROUND_FILE,
               DirectFBErrorString(result));
}

void compose_background() {
  IDirectFBImageProvider *provider = nullptr;
  const DFBResult result = dfb->CreateImageProvider(dfb, RECOVERY_MENU_BACKGROUND_FILE, &provider);
  if (result != DFB_OK) {
    report_background(result);
    return;
  }

  DFBSurfaceDescription dsc{};
  provider->GetSurfaceDescription(provider, &dsc);
  // The size comes from the picture's header alone, before any decoding;
  // the memory for decoding it is claimed before any is taken.
  if (!background_size_acceptable(dsc.width, dsc.height)) {
    provider->Release(provider);
    report_background(DFB_LIMITEXCEEDED);
    return;
  }
  DFBSurfacePixelFormat screen_format = DSPF_UNKNOWN;
  primary->GetPixelFormat(primary, &screen_format);
  const MemoryClaim claim(
      background_bytes(dsc.width, dsc.height, DFB_BYTES_PER_PIXEL(screen_format)));
  if (!claim) {
    provider->Release(provider);
    report_background(DFB_NOSYSTEMMEMORY);
    return;
  }
  dsc.flags =
      static_cast<DFBSurfaceDescriptionFlags>(DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_PIXELFORMAT);
  dsc.pixelformat = DSPF_ARGB;
  IDirectFBSurface *picture = nullptr;
  if (dfb->CreateSurface(dfb, &dsc, &picture) == DFB_OK) {
    provider->RenderTo(provider, picture, nullptr);
  } else {
    picture = nullptr;
  }
  provider->Release(provider);
  if (!picture) return;

  dsc.pixelformat = screen_format;
  if (dfb->CreateSurface(dfb, &dsc, &background) == DFB_OK) {
    background->Clear(background, 0, 0, 0, 255);
    background->SetBlittingFlags(background, DSBLIT_BLEND_ALPHACHANNEL);
    background->Blit(background, picture, nullptr, 0, 0);
  } else {
    background = nullptr;
  }
  picture->Release(picture);
}

void release_all(DeviceList &devices) {
  devices.clear();
  if (background) background->Release(background);
  font_small->Release(font_small);
  font_normal->Release(font_normal);
  font_large->Release(font_large);
  primary->Release(primary);
  events->Release(events);
  dfb->Release(dfb);
}

}  // namespace

int main(int argc, char *argv[]) {
  // Log lines go out as they happen, ahead of whatever a button's command prints.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  DeviceList devices;
  // Each checked call is written as its fatal report names it, spaces inside
  // the parentheses and all; the formatter leaves these lines alone.
  // clang-format off
  DFB_CHECK(DirectFBInit( &argc, &argv ));
  read_options(argc, argv);
  DirectFBSetOption("bg-none", nullptr);
  // Every key of a keyboard reaches DirectFB twice by default: through the
  // console (its keyboard driver) and through evdev (its linux_input
  // driver); mice and touch screens also through /dev/input/mice (its PS/2
  // driver). Grabbing the evdev devices keeps their events from the console
  // and from mousedev, so each arrives once; a keyboard that only the
  // console has still works through the keyboard driver.
  DirectFBSetOption("linux-input-grab", nullptr);
  DFB_CHECK(DirectFBCreate( &dfb ));
  dfb->EnumInputDevices(dfb, add_device, &devices);
  DFB_CHECK(dfb->CreateInputEventBuffer( dfb, DICAPS_ALL, DFB_FALSE, &events ));
  dfb->SetCooperativeLevel(dfb, DFSCL_FULLSCREEN);

  DFBSurfaceDescription sdsc{};
  sdsc.flags = DSDESC_CAPS;
  sdsc.caps = static_cast<DFBSurfaceCapabilities>(DSCAPS_PRIMARY | DSCAPS_DOUBLE);
  DFB_CHECK(dfb->CreateSurface( dfb, &sdsc, &primary ));
  primary->GetSize(primary, &screen_width, &screen_height);
  pointer = start_pointer(screen_width, screen_height);

  // All three heights follow the screen's width.
  DFBFontDescription fdsc{};
  fdsc.flags = DFDESC_HEIGHT;
  fdsc.height = screen_width / 30;
  DFB_CHECK(dfb->CreateFont( dfb, fontfile, &fdsc, &font_small ));
  fdsc.height = screen_width / 20;
  DFB_CHECK(dfb->CreateFont( dfb, fontfile, &fdsc, &font_normal ));
  fdsc.height = screen_width / 10;
  DFB_CHECK(dfb->CreateFont( dfb, fontfile, &fdsc, &font_large ));
  // clang-format on

  compose_background();
  draw_fixed_screen();
  read_menu_file();
  primary->Flip(primary, nullptr, DSFLIP_NONE);

  run_input_loop(devices);

  release_all(devices);
  return 0;
}
