// Writing image files as a careful Unix tool does: confined, whole, and
// left alone when unchanged.
//
// How each kind of target is written:
// - No file yet: the image is written into an unnamed file (O_TMPFILE) in
//   the target's directory and linked in under its name only when complete,
//   so a failed or interrupted save leaves nothing, however the run ends.
//   Where the file system has no unnamed files, or the kernel lets neither
//   AT_EMPTY_PATH nor /proc link one in, the image is encoded into memory
//   and written to a new file of its name, which a failed write removes.
// - An existing regular file with one link, in a directory that can be
//   written, whose owner, group, mode and extended attributes (its ACL and
//   security label) a new file can be given: the new image goes into an
//   unnamed file with them, which is linked in beside the old one under a
//   hidden name (".layout-XXXXXX") and put in its place: the two names are
//   exchanged (RENAME_EXCHANGE) and the old file, now at the hidden name,
//   removed, or where the file system exchanges no names, the new one is
//   renamed over the old. Where the file system has no unnamed files, the
//   image is encoded into memory and written into a new file of such a
//   name, which a failed write removes. Readers see the old file or the new
//   one, and a failure (a full disk included) leaves the old one.
// - Any other existing regular file (more than one hard link, a directory
//   that cannot be written, an owner or attribute that a new file cannot be
//   given, a name that cannot be renamed over: a bind mount's target, or a
//   file system that gives EXDEV): written over in place (in_place.h), so
//   that it keeps its inode, links, owner and mode. A full disk fails
//   before the old image is touched.
// - Write permission is honoured as opening the file for writing honours
//   it, as the image library's own save does (root writes a 0444 file).
//
// Signals that end the program wait for a link and exchange (or rename), a
// write into a named hidden file or an in-place write to finish
// (interrupt_guard.h). SIGKILL cannot be caught: stopped between the link
// and the exchange it leaves the complete new image under its hidden name
// beside the old file, stopped between the exchange and the removal the
// complete old image under the hidden name beside the new file, and
// stopped during a write from memory (into a hidden file or a new file) or
// in place it leaves that file partly written. Every other moment of a save
// is safe from it.
//
// Both functions are safe to call from several threads at once.
#pragma once

#include "fileio/element_path.h"
#include "imageio/encoded_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

// Whether an existing file is written on every save (the default) or left as
// it is, inode and modification time, when it already holds what the save
// would write (unchanged.h; -C, --compare).
enum class SaveMode { write_always, keep_unchanged };

// Saves `pixbuf` to `path`, the output image named on the command line, in
// the format `type` ("png", "jpeg") with the given null-terminated option
// lists (both may be null). The path is the user's choice: symlinks are
// written through (to where they point, which is created when missing), and
// a FIFO or a character or block device is written to as a stream, never
// replaced. A regular file is written as above. False with errno.
bool save_pixbuf(GdkPixbuf *pixbuf, const char *path, const char *type, char **option_keys,
                 char **option_values, SaveMode mode = SaveMode::write_always);

// The same for a PNG written by the banded writer on `jobs` threads at
// zlib's `level` (png_bands.h), whose bytes do not depend on `jobs`.
bool save_png_in_bands(GdkPixbuf *pixbuf, const char *path, unsigned jobs,
                       SaveMode mode = SaveMode::write_always, int level = 6);

// Saves a piece named by the template: `name` beneath `directory`
// (element_path.h; a symlink that leads out fails with EXDEV), only ever as
// a regular file. False with errno.
bool save_pixbuf_beneath(const ElementDirectory &directory, const char *name, GdkPixbuf *pixbuf,
                         const char *type, char **option_keys, char **option_values,
                         SaveMode mode = SaveMode::write_always);

// The same for an image to save as `image` says (encoded_image.h). Its bytes
// may be encoded already: then, with SaveMode::write_always, its pixbuf may
// be null.
bool save_image_beneath(const ElementDirectory &directory, const char *name, ImageToSave *image,
                        SaveMode mode = SaveMode::write_always);

// Whether `name` beneath `directory` is a regular file that already holds
// `image` (unchanged.h), as a save with SaveMode::keep_unchanged tells;
// reads only.
bool image_beneath_unchanged(const ElementDirectory &directory, const char *name,
                             ImageToSave *image);
