// layout-outliner: draws a guide image of a layout template.
#include "frontend.h"
#include "image_tool.h"
#include "outline.h"

namespace {

const char *const kDescription[] = {
    "This tool will create an outline image that shows the slicing guides. \n"
    "You can use this image in your graphics program to check if your drawings\n"
    "fit the proper areas. \n\n",
    nullptr,
};

int outline_layout(const ToolArguments &arguments) {
  return write_template_image(arguments, create_outline_pixbuf);
}

const LayoutTool kOutliner = {
    "layout-outliner",
    "Outliner tool by ",
    "Usage: %s <layout> <outputimage>\n\n",
    kDescription,
    false,
    false,
    false,
    outline_layout,
};

}  // namespace

int main(int argc, char **argv) { return run_layout_tool(kOutliner, argc, argv); }
