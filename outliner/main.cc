// layout-outliner: draws a guide image of a layout template.
#include "layout/frontend.h"
#include "layout/image_tool.h"
#include "outliner/outline.h"

namespace {

const char *const kDescription[] = {
    "This tool will create an outline image that shows the slicing guides. \n"
    "You can use this image in your graphics program to check if your drawings\n"
    "fit the proper areas. \n\n",
    nullptr,
};

GdkPixbuf *draw_outline(const Template *templ, const ToolArguments &) {
  return create_outline_pixbuf(templ);
}

int outline_layout(const ToolArguments &arguments) {
  return write_template_image(arguments, draw_outline);
}

const LayoutTool kOutliner = {
    .name = "layout-outliner",
    .banner_start = "Outliner tool by ",
    .usage = "Usage: %s <layout> <outputimage>\n\n",
    .description = kDescription,
    .image_must_exist = false,
    .takes_directory = false,
    .takes_jobs = false,
    .takes_compare = true,
    .driver = outline_layout,
};

}  // namespace

int main(int argc, char **argv) { return run_layout_tool(kOutliner, argc, argv); }
