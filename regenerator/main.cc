// layout-regenerator: pastes element files back into one layout image.
#include "imageio/glib_ptr.h"
#include "layout/frontend.h"
#include "layout/messages.h"
#include "layout/template.h"
#include "layout/tool_files.h"
#include "regenerator/regenerate.h"

namespace {

// kRegenerator keeps only a pointer to this array, so the closing null is the one mark of where
// the list ends.
const char *const kDescription[] = {
    "This tool will combine individual images (ie. previously sliced) into one huge\n"
    "image template as specified by the layout template. Optionally you can specify an\n"
    "input directory. The tool can load in PNG and JPEG formats.\n\n",
    nullptr,
};

// Only an unreadable template or a failed save makes the result a failure. Elements that are out
// of bounds, missing or unreadable merely print warnings while pasting, and the run still returns
// 0.
int regenerate_layout(const ToolArguments &arguments) {
  const TemplatePtr templ(read_template(arguments.layout));
  if (!templ) return kToolFailure;
  print_template_summary(templ.get());

  // With --compare the file as it is now is decoded while the pieces are.
  EarlierImage earlier;
  // The callback runs once the canvas exists and before any element file is read. It fills
  // `earlier` by reference, so that object must outlive both this call and the save below.
  const PixbufPtr image(create_regenerated_pixbuf(
      templ.get(), arguments.directory, arguments.jobs,
      [&] { decode_output_ahead(arguments, templ->width, templ->height, &earlier); }));
  if (!save_template_image(image.get(), arguments, &earlier)) return kToolFailure;
  progress("Done!\n");
  return 0;
}

// The image argument names the output here, so it need not exist beforehand.
const LayoutTool kRegenerator = {
    .name = "layout-regenerator",
    .banner_start = "Regenerator tool by ",
    .usage = "Usage: %s <layout> <outputimage> [inputdir]\n\n",
    .description = kDescription,
    .image_must_exist = false,
    .takes_directory = true,
    .takes_jobs = true,
    .takes_compare = true,
    .takes_compression = true,
    .driver = regenerate_layout,
};

}  // namespace

int main(int argc, char **argv) { return run_layout_tool(kRegenerator, argc, argv); }
