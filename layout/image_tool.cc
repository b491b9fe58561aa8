#include "layout/image_tool.h"

#include "layout/save.h"

int write_template_image(const ToolArguments &arguments,
                         const std::function<GdkPixbuf *(const Template *)> &create) {
  Template *templ = read_template(arguments.layout);
  if (templ == nullptr) return kToolFailure;
  print_template_summary(templ);
  GdkPixbuf *image = create(templ);

  g_print("\n");
  g_print("Saving a '%s' image, this might take a while...\n", arguments.image);
  // Always PNG, whatever the name says.
  bool saved = save_pixbuf(image, arguments.image, "png", nullptr, nullptr);
  if (saved)
    g_print("Done!\n");
  else
    g_printerr("ERROR: Failed to save image file!\n");
  free_template(templ);
  g_object_unref(image);
  return saved ? 0 : kToolFailure;
}
