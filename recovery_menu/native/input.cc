// The menu's input read from evdev directly: every device's events in one
// queue, in the order they are read, as the menu's own event records.
#include "recovery_menu/input.h"

#include "base/unique_fd.h"
#include "recovery_menu/native/console.h"
#include "recovery_menu/native/evdev_events.h"
#include "recovery_menu/native/input_devices.h"
#include "recovery_menu/native/keymap.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>

namespace {

constexpr const char *kInputFolder = "/dev/input";

struct Device {
  UniqueFd fd;
  InputDeviceId id;
  std::string path;
  std::string name;
  EvdevAxes axes;
};

std::vector<Device> devices;
std::set<std::string> open_paths;
InputDeviceId next_id = 0;
UniqueFd watch;  // inotify on /dev/input, when every device is read
std::deque<InputEvent> queue;
KeyModifiers modifiers;

bool is_event_node(const char *name) { return std::strncmp(name, "event", 5) == 0; }

AxisRange range_of(int fd, int axis) {
  input_absinfo info{};
  if (ioctl(fd, EVIOCGABS(axis), &info) != 0) return AxisRange{};
  return AxisRange{info.minimum, info.maximum};
}

void open_device(const std::string &path) {
  if (open_paths.count(path)) return;
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return;
  // Its events then reach the menu alone, not the console nor mousedev too.
  ioctl(fd.get(), EVIOCGRAB, 1);
  char name[256] = "";
  ioctl(fd.get(), EVIOCGNAME(sizeof name - 1), name);
  Device device{std::move(fd), next_id++, path, name, EvdevAxes{}};
  device.axes.x = range_of(device.fd.get(), ABS_X);
  device.axes.y = range_of(device.fd.get(), ABS_Y);
  open_paths.insert(path);
  devices.push_back(std::move(device));
}

void open_every_device() {
  DIR *folder = opendir(kInputFolder);
  if (!folder) return;
  std::vector<std::string> names;
  while (const dirent *entry = readdir(folder)) {
    if (is_event_node(entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(folder);
  // In the kernel's order: event2 before event10.
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string &name : names) open_device(std::string(kInputFolder) + "/" + name);
}

// New nodes in /dev/input: opened once they can be (a node may be made
// before its permissions are set).
void take_new_devices() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t size = read(watch.get(), buffer, sizeof buffer);
    if (size <= 0) return;
    for (ssize_t at = 0; at < size;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      if (event->len > 0 && is_event_node(event->name)) {
        open_device(std::string(kInputFolder) + "/" + event->name);
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void queue_event(const Device &device, const input_event &raw) {
  std::optional<InputEvent> event =
      translate_evdev(raw.type, raw.code, raw.value, device.id, device.axes);
  if (!event) return;
  if (event->type == InputType::key_press || event->type == InputType::key_release) {
    const bool press = event->type == InputType::key_press;
    event->key_symbol = key_symbol_of(raw.code, modifiers, console_key(raw.code));
    note_modifier(modifiers, raw.code, press);
    // A key without a symbol is none that DirectFB would report either.
    if (event->key_symbol == 0) return;
  }
  queue.push_back(*event);
}

// Reads what a device has; false when it is gone.
bool read_device(const Device &device) {
  input_event raw[64];
  for (;;) {
    const ssize_t size = read(device.fd.get(), raw, sizeof raw);
    if (size < 0) return errno == EAGAIN || errno == EINTR;
    if (size == 0) return false;
    for (ssize_t i = 0; i < size / static_cast<ssize_t>(sizeof raw[0]); ++i)
      queue_event(device, raw[i]);
  }
}

void close_device(std::size_t index) {
  open_paths.erase(devices[index].path);
  devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(index));
}

std::int64_t now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// Waits for any device or the watch, for at most `timeout` ms (-1: no
// limit), and queues what came; false when the time ran out.
bool poll_devices(int timeout) {
  std::vector<pollfd> fds;
  for (const Device &device : devices) fds.push_back(pollfd{device.fd.get(), POLLIN, 0});
  if (watch) fds.push_back(pollfd{watch.get(), POLLIN, 0});
  const int ready = poll(fds.data(), fds.size(), timeout);
  if (ready == 0) return false;
  if (ready < 0) return true;
  // Gone devices go after their events are read; new ones come last.
  for (std::size_t i = devices.size(); i-- > 0;) {
    if (fds[i].revents && !read_device(devices[i])) close_device(i);
  }
  if (watch && fds.back().revents) take_new_devices();
  return true;
}

}  // namespace

void open_input_devices(const std::vector<std::string> &paths) {
  if (!paths.empty()) {
    for (const std::string &path : paths) open_device(path);
    return;
  }
  watch.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (watch && inotify_add_watch(watch.get(), kInputFolder, IN_CREATE | IN_ATTRIB) < 0)
    watch.reset();
  open_every_device();
}

void close_input_devices() {
  devices.clear();
  open_paths.clear();
  watch.reset();
}

bool wait_for_input(std::optional<WaitTime> limit) {
  const std::int64_t deadline =
      limit ? now_ms() + std::int64_t{limit->seconds} * 1000 + limit->milliseconds : 0;
  while (queue.empty()) {
    int timeout = -1;
    if (limit) {
      const std::int64_t left = deadline - now_ms();
      if (left <= 0) return false;
      timeout = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
    }
    if (!poll_devices(timeout)) return false;
  }
  return true;
}

bool next_input_event(InputEvent &event) {
  // What has come meanwhile joins the batch, as DirectFB's buffer fills on
  // its own.
  if (queue.empty()) poll_devices(0);
  if (queue.empty()) return false;
  event = queue.front();
  queue.pop_front();
  return true;
}

void list_input_devices(DeviceList &list) {
  for (const Device &device : devices) add_device(list, device.id, device.name.c_str());
}
