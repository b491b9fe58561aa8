// Waiting for input: the first minute's time-out, the batches of events, the
// pointer, the hit test and the exit keys.
#pragma once

#include "recovery_menu/devices.h"

// Returns when the menu is to close: on the time-out or the exit keys. A
// touch on a button runs its action and never returns (action.h).
// `devices` is main's device list, enumerated again when an unknown device
// sends an event.
void run_input_loop(DeviceList &devices);
