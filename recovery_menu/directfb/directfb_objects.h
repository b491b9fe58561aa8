// What the parts of the DirectFB backend share: the main interface, the one
// event buffer over all input devices and the primary surface, created by
// open_screen (screen.cc) and used by the input functions (input.cc) and
// the screen in memory (screen_memory.cc).
#pragma once

#include <directfb.h>

extern IDirectFB *dfb;
extern IDirectFBEventBuffer *events;
extern IDirectFBSurface *primary;

// The enumeration callback; the callback data is a DeviceList.
DFBEnumerationResult add_directfb_device(DFBInputDeviceID id, DFBInputDeviceDescription description,
                                         void *devices);
