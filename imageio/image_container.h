// The formats that only hold an image of another format: an animated cursor
// (ANI), whose first frame is an icon, and a QuickTime image (QTIF), whose
// data atom holds an image in any format. Their loaders would hand that
// image to another loader without the bounds of this one (QTIF's to
// whichever loader of the system claims it), so the image is taken out of
// the file and loaded as a file of its own format.
#pragma once

#include "imageio/image_scan.h"

#include <cstdint>

// Where in the file the image that it holds lies.
struct ContainedImage {
  bool found = false;
  std::uint64_t offset = 0, size = 0;
};

// The first icon of the open ANI file `fd` (the first "icon" chunk of its
// RIFF chunks, read as its loader reads them: the chunks of a list as if
// they stood in line, an "anih" header of at least one frame before it), or
// the first image data atom ("idat") of a QTIF file among the first ten,
// each within the file; not found when the file holds none, or its loader
// would refuse it.
ContainedImage contained_image(int fd, ImageFormat format);
