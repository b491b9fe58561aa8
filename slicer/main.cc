// layout-slicer: cuts a layout image into one image file per element.
#include "frontend.h"
#include "image_file.h"
#include "slice.h"
#include "template.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

const char *const kDescription[] = {
    "This tool will slice the input image into individual graphic pieces,\n"
    "as specified by the template. Optionally you can specify an output directory.\n"
    "If the directory is not present, it'll be created.\n\n",
    "The tool can cave in PNG (.png) and JPEG (.jpg, .jpeg) formats.\n\n",
    nullptr,
};

int slice_layout(const ToolArguments &arguments) {
  const char *outputdir = arguments.directory;
  // Any existing entry is used as it is, even one that is not a directory.
  if (outputdir && !g_file_test(outputdir, GFileTest(G_FILE_TEST_EXISTS | G_FILE_TEST_IS_DIR))) {
    g_print("Creating directory %s\n", outputdir);
    if (g_mkdir_with_parents(outputdir, 0755) != 0) {
      g_printerr("ERROR: Failed to create directory!\n");
      return kToolFailure;
    }
  }

  Template *templ = read_template(arguments.layout);
  if (templ == nullptr) return kToolFailure;
  print_template_summary(templ);

  GdkPixbuf *image = load_image_file(arguments.image);
  if (image == nullptr) {
    g_printerr("ERROR: Failed to load image file!\n");
    free_template(templ);
    return kToolFailure;
  }
  bool all_written = process(templ, image, outputdir, arguments.jobs);
  g_print("Done!\n");
  free_template(templ);
  g_object_unref(image);
  return all_written ? 0 : kToolFailure;
}

const LayoutTool kSlicer = {
    "layout-slicer",
    "Slicer tool by ",
    "Usage: %s <layout> <image> [outputdir]\n\n",
    kDescription,
    true,
    true,
    true,
    slice_layout,
};

}  // namespace

int main(int argc, char **argv) { return run_layout_tool(kSlicer, argc, argv); }
