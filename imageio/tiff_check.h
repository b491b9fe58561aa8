// What a TIFF file's first directory asks of its decoder before it decodes
// it. The TIFF loader decodes the file that it holds whole only once it has
// all of it; this is read from the file first.
#pragma once

// Whether the strips or tiles of the first directory of the TIFF file in the
// open file `fd` (read from its start, whatever the offset) cost their
// decoder no more than their bytes: no two of them share data (the decoder
// decodes each again, so 1024 strips of one JPEG stream cost 1024 times its
// work), and each JPEG stream of a JPEG-compressed image has only the scans
// that a JPEG file may have (scan_image_data). False too when the directory
// can't be read, as its decoder would refuse it, or its tables don't fit the
// memory.
bool tiff_strips_bounded(int fd);
