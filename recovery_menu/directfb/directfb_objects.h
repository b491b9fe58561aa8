// What the DirectFB backend's screen and input share: the main interface
// and the one event buffer over all input devices, created by open_screen
// (screen.cc) and read by the input functions (input.cc).
#pragma once

#include <directfb.h>

extern IDirectFB *dfb;
extern IDirectFBEventBuffer *events;

// The enumeration callback; the callback data is a DeviceList.
DFBEnumerationResult add_directfb_device(DFBInputDeviceID id, DFBInputDeviceDescription description,
                                         void *devices);
