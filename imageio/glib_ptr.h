// Owners of GLib and GdkPixbuf objects that outlive a scope: held in records,
// returned, moved. Within one scope g_autoptr, g_autofree and g_auto(GStrv)
// hold them.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <memory>

struct PixbufUnref {
  void operator()(GdkPixbuf *pixbuf) const { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Memory from GLib's allocator.
struct GFree {
  void operator()(void *memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// A loader whose data stream is ended, when it has not been, before it is
// released: the image library warns of a loader released while open.
struct LoaderClose {
  void operator()(GdkPixbufLoader *loader) const {
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
  }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, LoaderClose>;
