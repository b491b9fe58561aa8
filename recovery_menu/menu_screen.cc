// The buttons of the menu file and the wait screen behind a chosen one.

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "device_paths.h"
#include "menu_file.h"
#include "screen.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The one growing buffer that getline reads every line into.
struct LineBuffer {
  char* data = nullptr;
  std::size_t capacity = 0;
  ~LineBuffer() { std::free(data); }
};

}  // namespace

void read_menu_file() {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(RECOVERY_MENU_MENU_FILE, "r"));
  if (!file) std::exit(1);

  LineBuffer line;
  ssize_t length;
  // A read error ends the file as its end does.
  while ((length = getline(&line.data, &line.capacity, file.get())) != -1) {
    try {
      std::optional<MenuLine> entry = parse_menu_line(std::string(line.data, static_cast<std::size_t>(length)));
      if (entry) draw_button(entry->x, entry->y, entry->label, std::move(entry->command));
    } catch (const std::bad_alloc&) {
      // No room for this line's button: it is left out.
    }
  }
}

void draw_button(int x, int y, const std::string& label, std::string command) {
  // Recorded first, so that a button that can't be had is not drawn either.
  add_button(buttons, x, y, std::move(command));

  primary->SetColor(primary, 249, 209, 157, 255);
  primary->FillRectangle(primary, x, y, button_width, button_height);
  // Light edges along the top and the left, dark along the right and the
  // bottom, so that the button looks raised.
  primary->SetColor(primary, 247, 236, 222, 255);
  primary->FillRectangle(primary, x, y, button_width, 5);
  primary->FillRectangle(primary, x, y, 5, button_height);
  primary->SetColor(primary, 249, 192, 119, 255);
  primary->FillRectangle(primary, x + button_width - 5, y + 5, 5, button_height - 5);
  primary->FillRectangle(primary, x + 5, y + button_height - 5, button_width - 5, 5);

  primary->SetFont(primary, font_small);
  primary->SetColor(primary, 0, 0, 0, 255);
  primary->DrawString(primary, label.c_str(), -1, x + 20, y + 60, DSTF_LEFT);
}

void run_action(const std::string& command) {
  primary->SetColor(primary, 0, 0, 0, 255);
  primary->FillRectangle(primary, 0, strip_height, screen_width, screen_height - strip_height);
  // In font_small, which the buttons left set.
  primary->SetColor(primary, light_red, light_green, light_blue, 255);
  primary->DrawString(primary, "Please wait, action in progress... (can take ~5 minutes)", -1, screen_width / 2,
                      message_baseline(), DSTF_CENTER);
  primary->Flip(primary, nullptr, DSFLIP_NONE);

  // The whole command, its newline included; whatever it does, the menu is done.
  std::system(command.c_str());
  std::exit(0);
}
