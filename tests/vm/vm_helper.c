/* vm_helper: input devices made on the spot, and hot-plug notices, inside the
 * virtual machines that the recovery menu's device tests boot. Built static,
 * once for each machine, so that it needs nothing from the guest.
 *
 *   vm_helper keyboard NAME FIFO     a keyboard (Escape, A, Exit) on /dev/uinput
 *   vm_helper touch NAME [MIN] MAX FIFO
 *                                    a touch screen with both axes MIN (0) .. MAX
 *   vm_helper relay                  tells DirectFB of input devices as they come
 *   vm_helper console                prints the console's mode: text or graphics
 *
 * A device lives until its FIFO says "quit". Commands, one a line:
 *   key CODE      press and release of the Linux key CODE
 *   touch X Y     a touch at (X, Y) in the device's units, then its lift
 *
 * DirectFB 1.7 learns of input devices plugged in after its start from
 * datagrams that early udev versions sent to the abstract socket
 * "/org/kernel/udev/monitor"; current udev sends none. The relay forwards the
 * kernel's own uevents ("add@/devices/.../event5") there, as a device's
 * hot-plug set-up would.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/netlink.h>
#include <linux/uinput.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static void die(const char *what) {
  fprintf(stderr, "vm_helper: %s: %s\n", what, strerror(errno));
  exit(1);
}

static void set_bit(int fd, unsigned long request, int bit, const char *what) {
  if (ioctl(fd, request, bit) < 0) die(what);
}

static void emit(int fd, int type, int code, int value) {
  struct input_event event;
  memset(&event, 0, sizeof event);
  event.type = type;
  event.code = code;
  event.value = value;
  if (write(fd, &event, sizeof event) != (ssize_t)sizeof event) die("write to /dev/uinput");
}

static void sync_frame(int fd) { emit(fd, EV_SYN, SYN_REPORT, 0); }

/* max < 0: a keyboard; otherwise a touch screen with axes min .. max. */
static int make_device(const char *name, int min, int max) {
  int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
  if (fd < 0) die("/dev/uinput");
  struct uinput_user_dev setup;
  memset(&setup, 0, sizeof setup);
  snprintf(setup.name, sizeof setup.name, "%s", name);
  setup.id.bustype = BUS_VIRTUAL;
  setup.id.vendor = 0x1;
  setup.id.product = max < 0 ? 0x1 : 0x2;
  set_bit(fd, UI_SET_EVBIT, EV_KEY, "UI_SET_EVBIT");
  if (max < 0) {
    const int keys[] = {KEY_ESC, KEY_A, KEY_EXIT};
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; i++)
      set_bit(fd, UI_SET_KEYBIT, keys[i], "UI_SET_KEYBIT");
  } else {
    set_bit(fd, UI_SET_KEYBIT, BTN_TOUCH, "UI_SET_KEYBIT");
    set_bit(fd, UI_SET_EVBIT, EV_ABS, "UI_SET_EVBIT");
    set_bit(fd, UI_SET_ABSBIT, ABS_X, "UI_SET_ABSBIT");
    set_bit(fd, UI_SET_ABSBIT, ABS_Y, "UI_SET_ABSBIT");
    set_bit(fd, UI_SET_PROPBIT, INPUT_PROP_DIRECT, "UI_SET_PROPBIT");
    setup.absmin[ABS_X] = setup.absmin[ABS_Y] = min;
    setup.absmax[ABS_X] = setup.absmax[ABS_Y] = max;
  }
  if (write(fd, &setup, sizeof setup) != (ssize_t)sizeof setup) die("device set-up");
  if (ioctl(fd, UI_DEV_CREATE) < 0) die("UI_DEV_CREATE");
  return fd;
}

static int run_device(const char *name, int min, int max, const char *fifo) {
  int device = make_device(name, min, max);
  /* Opened for writing too, so that the FIFO never reads as ended between
   * two writers. */
  FILE *commands = fopen(fifo, "r+");
  if (!commands) die(fifo);
  char line[128];
  while (fgets(line, sizeof line, commands)) {
    int a, b;
    if (strncmp(line, "quit", 4) == 0) break;
    if (sscanf(line, "key %i", &a) == 1) {
      emit(device, EV_KEY, a, 1);
      sync_frame(device);
      emit(device, EV_KEY, a, 0);
      sync_frame(device);
    } else if (sscanf(line, "touch %i %i", &a, &b) == 2) {
      emit(device, EV_ABS, ABS_X, a);
      emit(device, EV_ABS, ABS_Y, b);
      sync_frame(device);
      emit(device, EV_KEY, BTN_TOUCH, 1);
      sync_frame(device);
      emit(device, EV_KEY, BTN_TOUCH, 0);
      sync_frame(device);
    } else {
      fprintf(stderr, "vm_helper: unknown command: %s", line);
    }
  }
  ioctl(device, UI_DEV_DESTROY);
  close(device);
  return 0;
}

static _Noreturn void run_relay(void) {
  int uevents = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (uevents < 0) die("netlink socket");
  struct sockaddr_nl kernel;
  memset(&kernel, 0, sizeof kernel);
  kernel.nl_family = AF_NETLINK;
  kernel.nl_groups = 1;
  if (bind(uevents, (struct sockaddr *)&kernel, sizeof kernel) < 0) die("netlink bind");

  int out = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (out < 0) die("unix socket");
  static const char monitor[] = "/org/kernel/udev/monitor";
  struct sockaddr_un directfb;
  memset(&directfb, 0, sizeof directfb);
  directfb.sun_family = AF_UNIX;
  memcpy(directfb.sun_path + 1, monitor, sizeof monitor - 1); /* abstract: leading NUL */
  const socklen_t length = offsetof(struct sockaddr_un, sun_path) + 1 + sizeof monitor - 1;

  char message[4096];
  for (;;) {
    ssize_t size = recv(uevents, message, sizeof message - 1, 0);
    if (size < 0) {
      if (errno == EINTR || errno == ENOBUFS) continue;
      die("netlink recv");
    }
    message[size] = '\0';
    const char *at = strchr(message, '@');
    if (!at || !strstr(at, "/event")) continue;
    /* Nobody listening (no menu running) is no fault. */
    sendto(out, message, (size_t)size, 0, (struct sockaddr *)&directfb, length);
  }
}

static int print_console_mode(void) {
  int console = open("/dev/tty0", O_RDONLY | O_CLOEXEC);
  if (console < 0) die("/dev/tty0");
  int mode = 0;
  if (ioctl(console, KDGETMODE, &mode) < 0) die("KDGETMODE");
  puts(mode == KD_GRAPHICS ? "graphics" : "text");
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "keyboard") == 0) return run_device(argv[2], 0, -1, argv[3]);
  if (argc == 5 && strcmp(argv[1], "touch") == 0)
    return run_device(argv[2], 0, atoi(argv[3]), argv[4]);
  if (argc == 6 && strcmp(argv[1], "touch") == 0)
    return run_device(argv[2], atoi(argv[3]), atoi(argv[4]), argv[5]);
  if (argc == 2 && strcmp(argv[1], "relay") == 0) run_relay();
  if (argc == 2 && strcmp(argv[1], "console") == 0) return print_console_mode();
  fprintf(stderr,
          "usage: vm_helper keyboard NAME FIFO | touch NAME [MIN] MAX FIFO | relay | console\n");
  return 2;
}
