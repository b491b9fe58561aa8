#include "recovery_menu/action.h"

#include "recovery_menu/action_result.h"
#include "recovery_menu/menu_screen.h"
#include "recovery_menu/menu_state.h"
#include "recovery_menu/run_command.h"

#include <chrono>
#include <cstdlib>
#include <thread>

void run_action(const std::string &command) {
  draw_wait_screen();
  screen_flip();

  // The whole command, its newline included, with the signals as a command
  // expects them, not as the graphics library left this thread's.
  const int status = run_command(command);
  if (menu_options.show_result_seconds == 0) std::exit(0);
  const ActionResult result = action_result(status);
  draw_result_screen(result.text);
  screen_flip();
  std::this_thread::sleep_for(std::chrono::seconds(menu_options.show_result_seconds));
  std::exit(result.status);
}
