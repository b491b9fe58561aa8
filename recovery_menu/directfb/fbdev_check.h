// Whether DirectFB's fbdev system will find its frame buffer device, asked
// before DirectFBCreate. When DirectFBCreate fails, a thread that DirectFB
// started for it runs on over what the failure has freed and, in most runs,
// crashes the process with a segmentation fault before the menu can end it
// (the thread blocks every signal, so nothing can catch the fault). A device
// that can't be opened, the commonest failure by far (no frame buffer at
// all), is found here instead.
#pragma once

#include <directfb.h>

// After DirectFBInit: when DirectFB's options choose its fbdev system, opens
// the device that the system would open (its fbdev word, else the
// FRAMEBUFFER variable, else /dev/fb0 or /dev/fb/0) as the system opens it,
// and closes it again. When that fails, DirectFB's own messages of the
// failure go to standard error (unless its options quiet them), and the
// result is the one DirectFBCreate would give; otherwise DFB_OK.
DFBResult check_fbdev_device();
