/*
 * Opens and closes the frame buffer device ahead of DirectFBCreate, turning a failure into a
 * DFBResult. A configured path wins over a non-empty FRAMEBUFFER, and only without either are the
 * default paths tried.
 */
#include "recovery_menu/directfb/fbdev_check.h"

#include <direct/messages.h>
#include <direct/util.h>
#include <fcntl.h>
#include <misc/conf.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The device at a path that DirectFB's options or the environment name.
DFBResult open_named_device(const char *path, int &fd) {
  fd = open(path, O_RDWR);
  if (fd >= 0) return DFB_OK;
  // Saved first, because the logging call may change errno before it is converted.
  const int error = errno;
  D_PERROR("DirectFB/FBDev: Error opening '%s'!\n", path);
  return static_cast<DFBResult>(errno2result(error));
}

}  // namespace

DFBResult check_fbdev_device() {
  // With no system configured, or another one, there is nothing to check.
  if (!dfb_config->system || strcasecmp(dfb_config->system, "fbdev") != 0) return DFB_OK;
  int fd = -1;
  DFBResult result = DFB_OK;
  const char *variable = std::getenv("FRAMEBUFFER");
  if (dfb_config->fb_device) {
    result = open_named_device(dfb_config->fb_device, fd);
  } else if (variable && *variable) {
    result = open_named_device(variable, fd);
  } else {
    fd = direct_try_open("/dev/fb0", "/dev/fb/0", O_RDWR, true);
    if (fd < 0) {
      D_ERROR("DirectFB/FBDev: Error opening framebuffer device!\n");
      D_ERROR("DirectFB/FBDev: Use 'fbdev' option or set FRAMEBUFFER environment variable.\n");
      result = DFB_INIT;
    }
  }
  // Still -1 when the open failed.
  if (fd >= 0) close(fd);
  if (result != DFB_OK)
    D_DERROR(result, "DirectFB/Core: Could not initialize '%s' core!\n", "system_core");
  return result;
}
