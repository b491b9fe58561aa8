// Writing an image over an existing regular file, keeping its inode: for a
// file of several hard links, in a directory that cannot be written, of an
// owner or attributes that a new file cannot be given, or at a name that
// cannot be renamed over (a bind mount's target).
//
// The image is encoded first into an unnamed file beside the target (or,
// where none can be made there, in the temporary directory), so that memory
// holds no more than a buffer of it however large it is; only where neither
// can be made is it encoded into memory. Then the target is locked (flock),
// so that two runs writing it do not mix their bytes, the room the image
// needs is reserved (fallocate, or where the file system has none, writes
// that leave the old contents as they are: zeros into its holes and the new
// image's part beyond the old end), and the image is copied over the file
// and the file cut to its length. A full disk fails before the old image is
// touched; signals wait for the copy (interrupt_guard.h).
#pragma once

#include "imageio/encoded_image.h"

// Writes `image` over the regular file open for writing at `file`, which
// lies in the directory open at `directory` (-1 when that is not known).
// False with errno.
bool write_in_place(int file, int directory, ImageToSave *image);
