// layout-outliner: draws a guide image of a layout template.
#include "imageio/glib_ptr.h"
#include "layout/frontend.h"
#include "layout/messages.h"
#include "layout/template.h"
#include "layout/tool_files.h"
#include "outliner/outline.h"

namespace {

// No commas part the three literals, so they join into one string; the null ends the list.
const char *const kDescription[] = {
    "This tool will create an outline image that shows the slicing guides. \n"
    "You can use this image in your graphics program to check if your drawings\n"
    "fit the proper areas. \n\n",
    nullptr,
};

int outline_layout(const ToolArguments &arguments) {
  const TemplatePtr templ(read_template(arguments.layout));
  // A faulty file ends the program inside read_template under the default handler, so null here
  // means a failed precondition.
  if (!templ) return kToolFailure;
  print_template_summary(templ.get());

  // Not tested for null, because a canvas that cannot be allocated ends the program.
  const PixbufPtr guide(create_outline_pixbuf(templ.get()));
  if (!save_template_image(guide.get(), arguments)) return kToolFailure;
  progress("Done!\n");
  return 0;
}

// The output need not exist beforehand, and the jobs, compare and compression options it takes are
// those save_template_image acts on.
const LayoutTool kOutliner = {
    .name = "layout-outliner",
    .banner_start = "Outliner tool by ",
    .usage = "Usage: %s <layout> <outputimage>\n\n",
    .description = kDescription,
    .image_must_exist = false,
    .takes_directory = false,
    .takes_jobs = true,
    .takes_compare = true,
    .takes_compression = true,
    .driver = outline_layout,
};

}  // namespace

int main(int argc, char **argv) { return run_layout_tool(kOutliner, argc, argv); }
