/*
 * Encodes the image into a temporary file beside the target and renames it over the target once
 * complete, so a failed save leaves the old contents. Once the temporary exists, each failing exit
 * unlinks it.
 */
#include "save.h"

#include "pixbuf.h"

#include <glib/gstdio.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

gboolean write_to_file(const gchar *data, gsize count, GError **, gpointer file) {
  return fwrite(data, 1, count, static_cast<FILE *>(file)) == count;
}

}  // namespace

bool save_pixbuf(GdkPixbuf *pixbuf, const char *path, const char *type,
                 char **option_keys, char **option_values) {
  // The temporary shares the target's directory because a rename cannot cross file systems.
  GCharPtr directory(g_path_get_dirname(path));
  GCharPtr temp_path(g_build_filename(directory.get(), ".layout-XXXXXX", nullptr));

  // Mode 0666 less the umask, as for any new file.
  int fd = g_mkstemp_full(temp_path.get(), O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  FILE *file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    g_unlink(temp_path.get());
    return false;
  }
  bool saved = gdk_pixbuf_save_to_callbackv(pixbuf, write_to_file, file, type,
                                            option_keys, option_values, nullptr);
  // Closing comes first so that it runs even after a failed encode; it also flushes the last
  // buffered bytes, whose write error must stop the rename.
  saved = fclose(file) == 0 && saved;
  if (saved) saved = g_rename(temp_path.get(), path) == 0;
  if (!saved) g_unlink(temp_path.get());
  return saved;
}
