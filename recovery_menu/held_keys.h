// The keys held down, so that a key release that ends no press can be told
// from a key stroke.
#pragma once

#include "recovery_menu/devices.h"

#include <set>
#include <utility>

// Each held key by its device and key code.
using HeldKeys = std::set<std::pair<InputDeviceId, int>>;

// Notes a key press or release. False for the release of a key that is not
// held down: that is no key stroke but a report of the key's state, which
// DirectFB's evdev driver gives for each key of a keyboard when it opens one,
// as soon as the keyboard is plugged in and, on a busy system, still after
// the menu has started listening.
bool key_stroke(HeldKeys &held, InputDeviceId device, int key_code, bool press);
