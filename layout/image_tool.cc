/*
 * Runs a template-drawing tool from start to exit status and loads the layout image for tools that
 * read one. A template that cannot be read ends the run before anything is drawn, and a failed
 * save ends it before "Done!".
 */
#include "layout/image_tool.h"

#include "fileio/image_file.h"
#include "fileio/save.h"
#include "layout/messages.h"

SaveMode save_mode(const ToolArguments &arguments) {
  return arguments.compare ? SaveMode::keep_unchanged : SaveMode::write_always;
}

void report_layout_image_not_loaded() { error("Failed to load image file!\n"); }

PixbufPtr load_layout_image(const ToolArguments &arguments) {
  PixbufPtr image(load_image_file(arguments.image));
  if (!image) report_layout_image_not_loaded();
  return image;
}

int write_template_image(const ToolArguments &arguments, DrawTemplateImage draw) {
  const TemplatePtr templ(read_template(arguments.layout));
  if (!templ) return kToolFailure;
  print_template_summary(templ.get());
  const PixbufPtr image(draw(templ.get(), arguments));

  g_print("\n");
  g_print("Saving a '%s' image, this might take a while...\n", arguments.image);
  // Always PNG, whatever the name says; with --jobs, compressed on that
  // many threads.
  const SaveMode mode = save_mode(arguments);
  // The choice depends on whether --jobs was given, not on its number, so --jobs 1 also takes the
  // banded writer. Both writers get the same save mode.
  const bool saved = arguments.jobs_given
                         ? save_png_in_bands(image.get(), arguments.image, arguments.jobs, mode)
                         : save_pixbuf(image.get(), arguments.image, "png", nullptr, nullptr, mode);
  if (!saved) {
    error("Failed to save image file!\n");
    return kToolFailure;
  }
  g_print("Done!\n");
  return 0;
}
