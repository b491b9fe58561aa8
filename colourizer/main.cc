// layout-colourizer: prints the Perl colour substitution table of a layout image.
#include "colourize.h"
#include "frontend.h"
#include "image_file.h"
#include "template.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

const char *const kDescription[] = {
    "This tool will output a Perl substitution array. \n"
    "It should be used to substitute the Gtk Stock colors in various RC files.\n\n",
    nullptr,
};

int colourize_layout(const ToolArguments &arguments) {
  Template *templ = read_template(arguments.layout);
  if (templ == nullptr) return kToolFailure;

  GdkPixbuf *image = load_image_file(arguments.image);
  if (image == nullptr) {
    g_printerr("ERROR: Failed to load image file!\n");
    free_template(templ);
    return kToolFailure;
  }
  int status = 0;
  const int channels = gdk_pixbuf_get_n_channels(image);
  if ((channels != 3 && channels != 4) || gdk_pixbuf_get_bits_per_sample(image) != 8) {
    g_printerr("ERROR: Only RGB and RGBA images are supported!\n");
    status = kToolFailure;
  } else {
    process(templ, image);
  }
  free_template(templ);
  g_object_unref(image);
  return status;
}

const LayoutTool kColourizer = {
    "layout-colourizer",
    "Colourizer tool by ",
    "Usage: %s <layout> <image>\n\n",
    kDescription,
    true,
    false,
    false,
    colourize_layout,
};

}  // namespace

int main(int argc, char **argv) { return run_layout_tool(kColourizer, argc, argv); }
