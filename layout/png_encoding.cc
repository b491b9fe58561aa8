/*
 * Turns the command line's job count and compression level into one of two PNG setups: option
 * strings for the image library's saver, or a job count and numeric level for the banded writer.
 * Both setups share one range test, so a level outside 0 to 9 counts as not given.
 */
#include "layout/png_encoding.h"

#include "imageio/png_bands.h"

namespace {

char kCompressionKey[] = "compression";
char *kCompressionKeys[] = {kCompressionKey, nullptr};
char kLevelNames[10][2] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
// Each row is a null-terminated list parallel to kCompressionKeys, so level 7 pairs "compression"
// with "7".
char *kLevelValues[10][2] = {
    {kLevelNames[0], nullptr}, {kLevelNames[1], nullptr}, {kLevelNames[2], nullptr},
    {kLevelNames[3], nullptr}, {kLevelNames[4], nullptr}, {kLevelNames[5], nullptr},
    {kLevelNames[6], nullptr}, {kLevelNames[7], nullptr}, {kLevelNames[8], nullptr},
    {kLevelNames[9], nullptr},
};

// Also guards the index into kLevelValues, which has rows for 0 to 9 only.
bool level_given(const PngEncoding &encoding) { return encoding.level >= 0 && encoding.level <= 9; }

}  // namespace

PngEncoding png_encoding(const ToolArguments &arguments) {
  return {arguments.jobs_given ? arguments.jobs : 0u, arguments.compression};
}

int banded_level(const PngEncoding &encoding) {
  return level_given(encoding) ? encoding.level : kPngDefaultLevel;
}

char **png_saver_keys(const PngEncoding &encoding) {
  return level_given(encoding) ? kCompressionKeys : nullptr;
}

char **png_saver_values(const PngEncoding &encoding) {
  return level_given(encoding) ? kLevelValues[encoding.level] : nullptr;
}

ImageToSave png_to_save(GdkPixbuf *pixbuf, const PngEncoding &encoding) {
  ImageToSave image{pixbuf, "png", png_saver_keys(encoding), png_saver_values(encoding), nullptr};
  if (encoding.band_jobs > 0) {
    image.option_keys = image.option_values = nullptr;
    image.png_band_jobs = encoding.band_jobs;
    image.png_band_level = banded_level(encoding);
  }
  return image;
}
