// The menu's screen through DirectFB: its fbdev system on a device, its X11
// system on a desktop, and whatever else DirectFB's own options choose. The
// start-up is the menu's first design, call for call; the calls it can't do
// without end the program with DirectFB's report.
#include "recovery_menu/screen.h"

#include "base/memory.h"
#include "recovery_menu/background.h"
#include "recovery_menu/directfb/directfb_objects.h"
#include "recovery_menu/directfb/fbdev_check.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

IDirectFB *dfb = nullptr;
IDirectFBEventBuffer *events = nullptr;
IDirectFBSurface *primary = nullptr;

namespace {

IDirectFBFont *font_small = nullptr;
IDirectFBFont *font_normal = nullptr;
IDirectFBFont *font_large = nullptr;
IDirectFBSurface *background = nullptr;  // nullptr when the picture couldn't be had

const char *source_name(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

IDirectFBFont *font_of(ScreenFont font) {
  switch (font) {
    case ScreenFont::small:
      return font_small;
    case ScreenFont::normal:
      return font_normal;
    case ScreenFont::large:
      break;
  }
  return font_large;
}

// The report of a call the menu can't do without: where the menu asked for
// it, then DirectFB's report of the call with its error; and the end of the
// process at once with the menu's status for no screen. (DirectFBErrorFatal
// would end it with DirectFB's error code cut to 8 bits, or, as it cleans
// up, with a segmentation fault, from one run to the next.)
[[noreturn]] void no_screen(const char *call, DFBResult result, const char *file, int line) {
  std::fprintf(stderr, "%s <%d>:\n\t", source_name(file), line);
  DirectFBError(call, result);
  _exit(kNoScreenStatus);
}

}  // namespace

#define DFB_CHECK(call, file, line)                                         \
  do {                                                                      \
    const DFBResult check_result = (call);                                  \
    if (check_result != DFB_OK) no_screen(#call, check_result, file, line); \
  } while (0)

// Each checked call is written as its fatal report names it, spaces inside
// the parentheses and all; the formatter leaves these lines alone.
// clang-format off
void take_screen_options(int &argc, char **&argv, const char *file, int line) {
  DFB_CHECK(DirectFBInit( &argc, &argv ), file, line);
}

void open_screen(DeviceList &devices, const char *file, int line) {
  DirectFBSetOption("bg-none", nullptr);
  // Every key of a keyboard reaches DirectFB twice by default: through the
  // console (its keyboard driver) and through evdev (its linux_input
  // driver); mice and touch screens also through /dev/input/mice (its PS/2
  // driver). Grabbing the evdev devices keeps their events from the console
  // and from mousedev, so each arrives once; a keyboard that only the
  // console has still works through the keyboard driver.
  DirectFBSetOption("linux-input-grab", nullptr);
  // A frame buffer that can't be opened is reported as DirectFBCreate would
  // report it, without the crash that its failure brings (fbdev_check.h).
  const DFBResult device = check_fbdev_device();
  if (device != DFB_OK) no_screen("DirectFBCreate( &dfb )", device, file, line);
  DFB_CHECK(DirectFBCreate( &dfb ), file, line);
  dfb->EnumInputDevices(dfb, add_directfb_device, &devices);
  DFB_CHECK(dfb->CreateInputEventBuffer( dfb, DICAPS_ALL, DFB_FALSE, &events ), file, line);
  dfb->SetCooperativeLevel(dfb, DFSCL_FULLSCREEN);

  DFBSurfaceDescription sdsc{};
  sdsc.flags = DSDESC_CAPS;
  sdsc.caps = static_cast<DFBSurfaceCapabilities>(DSCAPS_PRIMARY | DSCAPS_DOUBLE);
  DFB_CHECK(dfb->CreateSurface( dfb, &sdsc, &primary ), file, line);
}

void open_font(ScreenFont font, const char *fontfile, int height, const char *file, int line) {
  DFBFontDescription fdsc{};
  fdsc.flags = DFDESC_HEIGHT;
  fdsc.height = height;
  switch (font) {
    case ScreenFont::small:
      DFB_CHECK(dfb->CreateFont( dfb, fontfile, &fdsc, &font_small ), file, line);
      break;
    case ScreenFont::normal:
      DFB_CHECK(dfb->CreateFont( dfb, fontfile, &fdsc, &font_normal ), file, line);
      break;
    case ScreenFont::large:
      DFB_CHECK(dfb->CreateFont( dfb, fontfile, &fdsc, &font_large ), file, line);
      break;
  }
}
// clang-format on

ScreenMode screen_mode() {
  ScreenMode mode{0, 0, 0};
  primary->GetSize(primary, &mode.width, &mode.height);
  DFBSurfacePixelFormat format = DSPF_UNKNOWN;
  primary->GetPixelFormat(primary, &format);
  mode.bits_per_pixel = DFB_BITS_PER_PIXEL(format);
  return mode;
}

void screen_clear(ScreenColour c) { primary->Clear(primary, c.red, c.green, c.blue, c.alpha); }

void screen_set_colour(ScreenColour c) {
  primary->SetColor(primary, c.red, c.green, c.blue, c.alpha);
}

void screen_fill_rectangle(int x, int y, int width, int height) {
  primary->FillRectangle(primary, x, y, width, height);
}

void screen_set_font(ScreenFont font) { primary->SetFont(primary, font_of(font)); }

int screen_text_width(ScreenFont font, const char *text, int length) {
  IDirectFBFont *const f = font_of(font);
  int width = 0;
  f->GetStringWidth(f, text, length, &width);
  return width;
}

void screen_draw_text(const char *text, int length, int x, int y, TextPlace place) {
  primary->DrawString(primary, text, length, x, y,
                      place == TextPlace::centre ? DSTF_CENTER : DSTF_LEFT);
}

// The picture at its own size, its transparent parts turned black, in the
// screen's pixel format so that showing it is a plain copy. A picture that
// can't be had leaves background at nullptr.
void compose_header_picture(const char *path) {
  IDirectFBImageProvider *provider = nullptr;
  const DFBResult result = dfb->CreateImageProvider(dfb, path, &provider);
  if (result != DFB_OK) {
    report_background(path, DirectFBErrorString(result));
    return;
  }

  DFBSurfaceDescription dsc{};
  provider->GetSurfaceDescription(provider, &dsc);
  // The size comes from the picture's header alone, before any decoding;
  // the memory for decoding it is claimed before any is taken.
  if (!background_size_acceptable(dsc.width, dsc.height)) {
    provider->Release(provider);
    report_background(path, DirectFBErrorString(DFB_LIMITEXCEEDED));
    return;
  }
  DFBSurfacePixelFormat screen_format = DSPF_UNKNOWN;
  primary->GetPixelFormat(primary, &screen_format);
  const MemoryClaim claim(
      background_bytes(dsc.width, dsc.height, DFB_BYTES_PER_PIXEL(screen_format)));
  if (!claim) {
    provider->Release(provider);
    report_background(path, DirectFBErrorString(DFB_NOSYSTEMMEMORY));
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

void screen_draw_header_picture() {
  // No blitting flags: the picture is composed in the screen's format.
  if (background) primary->Blit(primary, background, nullptr, 0, 0);
}

void screen_flip() { primary->Flip(primary, nullptr, DSFLIP_NONE); }

void close_screen() {
  if (background) background->Release(background);
  font_small->Release(font_small);
  font_normal->Release(font_normal);
  font_large->Release(font_large);
  primary->Release(primary);
  events->Release(events);
  dfb->Release(dfb);
}
