/*
 * Loads the layout image and saves the output image for the layout tools. A save first settles
 * whether the file needs writing, using the earlier image when the caller passes one, and then
 * picks the writer by job count. decode_output_ahead belongs before save_template_image, on the
 * same EarlierImage.
 */
#include "layout/tool_files.h"

#include "imageio/image_file.h"
#include "layout/messages.h"
#include "layout/png_encoding.h"

SaveMode save_mode(const ToolArguments &arguments) {
  return arguments.compare ? SaveMode::keep_unchanged : SaveMode::write_always;
}

void report_layout_image_not_loaded() { error("Failed to load image file!\n"); }

PixbufPtr load_layout_image(const ToolArguments &arguments) {
  PixbufPtr image(load_image_file(arguments.image));
  if (!image) report_layout_image_not_loaded();
  return image;
}

bool save_template_image(GdkPixbuf *image, const ToolArguments &arguments, EarlierImage *earlier) {
  progress("\n");
  progress("Saving a '%s' image, this might take a while...\n", arguments.image);
  SaveMode mode = save_mode(arguments);
  // Without an earlier image the verdict is unknown, and the mode from save_mode stands.
  switch (earlier ? compare_with_earlier_image(earlier, arguments.image, image)
                  : EarlierVerdict::unknown) {
    case EarlierVerdict::unchanged:
      return true;  // left as it is
    case EarlierVerdict::changed:
      // The difference is already established, so the writer need not compare again, even under
      // --compare.
      mode = SaveMode::write_always;
      break;
    case EarlierVerdict::unknown:
      break;
  }
  const PngEncoding encoding = png_encoding(arguments);
  const bool saved = encoding.band_jobs > 0
                         ? save_png_in_bands(image, arguments.image, encoding.band_jobs, mode,
                                             banded_level(encoding))
                         : save_pixbuf(image, arguments.image, "png", png_saver_keys(encoding),
                                       png_saver_values(encoding), mode);
  if (!saved) error("Failed to save image file!\n");
  return saved;
}

void decode_output_ahead(const ToolArguments &arguments, int width, int height,
                         EarlierImage *earlier) {
  // Unless both options are given, the earlier image is left untouched.
  if (arguments.compare && arguments.jobs_given)
    start_decoding_earlier_image(earlier, arguments.image, width, height);
}
