/*
 * Compares each batch-ending key release with the one remembered before it; batches that end
 * otherwise leave the memory as it was.
 */
#include "recovery_menu/exit_keys.h"

bool is_exit_key(int key_symbol) { return key_symbol == kKeyEscape || key_symbol == kKeyExit; }

bool batch_ends_loop(ExitTest &test, const BatchEnd &last_event) {
  if (!last_event.key_release) return false;
  if (is_exit_key(test.last_key_symbol) && is_exit_key(last_event.key_symbol)) return true;
  test.last_key_symbol = last_event.key_symbol;
  return false;
}
