// layout-regenerator: pastes element files back into one layout image.
#include "frontend.h"
#include "image_tool.h"
#include "regenerate.h"

namespace {

const char *const kDescription[] = {
    "This tool will combine individual images (ie. previously sliced) into one huge\n"
    "image template as specified by the layout template. Optionally you can specify an\n"
    "input directory. The tool can load in PNG and JPEG formats.\n\n",
    nullptr,
};

int regenerate_layout(const ToolArguments &arguments) {
  return write_template_image(arguments, [&arguments](const Template *templ) {
    return create_regenerated_pixbuf(templ, arguments.directory, arguments.jobs);
  });
}

const LayoutTool kRegenerator = {
    "layout-regenerator",
    "Regenerator tool by ",
    "Usage: %s <layout> <outputimage> [inputdir]\n\n",
    kDescription,
    false,
    true,
    true,
    regenerate_layout,
};

}  // namespace

int main(int argc, char **argv) { return run_layout_tool(kRegenerator, argc, argv); }
