// layout-regenerator: pastes element files back into one layout image.
#include "layout/frontend.h"
#include "layout/image_tool.h"
#include "regenerator/regenerate.h"

namespace {

const char *const kDescription[] = {
    "This tool will combine individual images (ie. previously sliced) into one huge\n"
    "image template as specified by the layout template. Optionally you can specify an\n"
    "input directory. The tool can load in PNG and JPEG formats.\n\n",
    nullptr,
};

GdkPixbuf *draw_regenerated(const Template *templ, const ToolArguments &arguments) {
  return create_regenerated_pixbuf(templ, arguments.directory, arguments.jobs);
}

int regenerate_layout(const ToolArguments &arguments) {
  return write_template_image(arguments, draw_regenerated);
}

const LayoutTool kRegenerator = {
    .name = "layout-regenerator",
    .banner_start = "Regenerator tool by ",
    .usage = "Usage: %s <layout> <outputimage> [inputdir]\n\n",
    .description = kDescription,
    .image_must_exist = false,
    .takes_directory = true,
    .takes_jobs = true,
    .takes_compare = true,
    .driver = regenerate_layout,
};

}  // namespace

int main(int argc, char **argv) { return run_layout_tool(kRegenerator, argc, argv); }
