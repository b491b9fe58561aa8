// layout-colourizer: prints the Perl colour substitution table of a layout image.
#include "colourizer/colourize.h"
#include "layout/frontend.h"
#include "layout/messages.h"
#include "layout/template.h"
#include "layout/tool_files.h"

namespace {

const char *const kDescription[] = {
    "This tool will output a Perl substitution array. \n"
    "It should be used to substitute the Gtk Stock colors in various RC files.\n\n",
    nullptr,
};

// Reads the template before the image, so a template that cannot be read ends the run without
// decoding pixels.
int colourize_layout(const ToolArguments &arguments) {
  const TemplatePtr templ(read_template(arguments.layout));
  if (!templ) return kToolFailure;

  const PixbufPtr image = load_layout_image(arguments);
  if (!image) return kToolFailure;
  const int channels = gdk_pixbuf_get_n_channels(image.get());
  // get_color steps channels bytes per pixel and reads three of them, so it needs one byte per
  // sample and at least three channels: at x = 10 in an RGBA image it reads bytes 40 to 42 of the
  // row.
  if ((channels != 3 && channels != 4) || gdk_pixbuf_get_bits_per_sample(image.get()) != 8) {
    error("Only RGB and RGBA images are supported!\n");
    return kToolFailure;
  }
  // process reports nothing back: colours it skips with a warning still leave the result 0.
  process(templ.get(), image.get());
  return 0;
}

const LayoutTool kColourizer = {
    .name = "layout-colourizer",
    .banner_start = "Colourizer tool by ",
    .usage = "Usage: %s <layout> <image>\n\n",
    .description = kDescription,
    .image_must_exist = true,
    .takes_directory = false,
    .takes_jobs = false,
    .takes_compare = false,
    .takes_compression = false,
    .driver = colourize_layout,
    .takes_quiet = false,
};

}  // namespace

int main(int argc, char **argv) { return run_layout_tool(kColourizer, argc, argv); }
