/*
 * A release is a stroke only if it erases its press from the set.
 */
#include "recovery_menu/held_keys.h"

bool key_stroke(HeldKeys &held, InputDeviceId device, int key_code, bool press) {
  const std::pair<InputDeviceId, int> key{device, key_code};
  if (press) {
    held.insert(key);
    return true;
  }
  return held.erase(key) == 1;
}
