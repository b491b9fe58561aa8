// layout-slicer: cuts a layout image into one image file per element.
#include "layout/frontend.h"
#include "layout/messages.h"
#include "layout/template.h"
#include "layout/tool_files.h"
#include "slicer/slice.h"

namespace {

const char *const kDescription[] = {
    "This tool will slice the input image into individual graphic pieces,\n"
    "as specified by the template. Optionally you can specify an output directory.\n"
    "If the directory is not present, it'll be created.\n\n",
    "The tool can cave in PNG (.png) and JPEG (.jpg, .jpeg) formats.\n\n",
    nullptr,
};

// The output directory is made before the template is read, so a bad layout file can still leave a
// new, empty directory behind.
int slice_layout(const ToolArguments &arguments) {
  // Null when no directory was given; the creation step is then skipped and the null is passed on
  // to the slicing.
  const char *outputdir = arguments.directory;
  // Any existing entry is used as it is, even one that is not a directory.
  if (outputdir && !g_file_test(outputdir, GFileTest(G_FILE_TEST_EXISTS | G_FILE_TEST_IS_DIR))) {
    progress("Creating directory %s\n", outputdir);
    // Missing parent directories are made as well, and the process umask may narrow the 0755.
    if (g_mkdir_with_parents(outputdir, 0755) != 0) {
      error("Failed to create directory!\n");
      return kToolFailure;
    }
  }

  const TemplatePtr templ(read_template(arguments.layout));
  if (!templ) return kToolFailure;
  print_template_summary(templ.get());

  SliceOptions options;
  options.jobs = arguments.jobs;
  options.mode = save_mode(arguments);
  options.png = png_encoding(arguments);
  const SliceResult result = slice_layout_image(templ.get(), arguments.image, outputdir, options);
  // Only an image that did not load ends the run here. Pieces that could not be written have had
  // their own warnings by now, and the run goes on to "Done!".
  if (result == SliceResult::image_not_loaded) {
    report_layout_image_not_loaded();
    return kToolFailure;
  }
  progress("Done!\n");
  // One piece that could not be saved is enough for a failure status. Elements outside the
  // template are only warned about and leave it at 0.
  return result == SliceResult::all_written ? 0 : kToolFailure;
}

// The image is the input here, so it has to exist, unlike the directory, which slice_layout
// creates.
const LayoutTool kSlicer = {
    .name = "layout-slicer",
    .banner_start = "Slicer tool by ",
    .usage = "Usage: %s <layout> <image> [outputdir]\n\n",
    .description = kDescription,
    .image_must_exist = true,
    .takes_directory = true,
    .takes_jobs = true,
    .takes_compare = true,
    .takes_compression = true,
    .driver = slice_layout,
};

}  // namespace

int main(int argc, char **argv) { return run_layout_tool(kSlicer, argc, argv); }
