// Small owning holders for GLib and GdkPixbuf objects.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <memory>

// Drops one reference, so a holder must own the reference it is given; the image lives on while
// others hold it.
struct PixbufUnref {
  void operator()(GdkPixbuf *pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

struct KeyFileFree {
  void operator()(GKeyFile *key_file) const { g_key_file_free(key_file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileFree>;

struct GFree {
  void operator()(void *memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// Frees each string and then the array itself, which must end in a null pointer.
struct StrvFree {
  void operator()(gchar **strv) const { g_strfreev(strv); }
};
using StrvPtr = std::unique_ptr<gchar *, StrvFree>;
