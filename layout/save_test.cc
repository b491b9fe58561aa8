/*
 * Saves a small image into a temporary directory and inspects both the target and the number of
 * directory entries, since a leftover temporary file shows up as one entry too many.
 */
#include "save.h"

#include "pixbuf.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

PixbufPtr red_square() {
  PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4));
  gdk_pixbuf_fill(pixbuf.get(), 0xFF0000FF);
  return pixbuf;
}

int entries(const std::string &directory) {
  int count = 0;
  for (const auto &entry : std::filesystem::directory_iterator(directory)) {
    (void)entry;
    count++;
  }
  return count;
}

TEST(SavePixbuf, WritesAndReplaces) {
  TempDir dir;
  std::string path = dir.write("piece.png", "old contents");
  PixbufPtr pixbuf = red_square();
  ASSERT_TRUE(save_pixbuf(pixbuf.get(), path.c_str(), "png", nullptr, nullptr));
  // The old text is no image, so loading succeeds only if the file was replaced.
  PixbufPtr loaded(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(gdk_pixbuf_get_width(loaded.get()), 4);
  EXPECT_EQ(entries(dir.path()), 1);  // no temporary file stays behind
}

TEST(SavePixbuf, AFailedSaveKeepsTheOldFileAndLeavesNothingBehind) {
  TempDir dir;
  std::string path = dir.write("piece.png", "old contents");
  PixbufPtr pixbuf = red_square();
  // An unknown format fails at the encoding step, after the temporary file was created, which puts
  // its removal to the test.
  EXPECT_FALSE(save_pixbuf(pixbuf.get(), path.c_str(), "no-such-format", nullptr, nullptr));
  gchar *contents = nullptr;
  ASSERT_TRUE(g_file_get_contents(path.c_str(), &contents, nullptr, nullptr));
  EXPECT_STREQ(contents, "old contents");
  g_free(contents);
  EXPECT_EQ(entries(dir.path()), 1);

  // Here encoding succeeds and the rename fails, as a file cannot replace a directory. The save
  // under missing/ fails earlier, when the temporary cannot be created.
  std::filesystem::create_directory(dir.file("taken"));
  EXPECT_FALSE(save_pixbuf(pixbuf.get(), dir.file("taken").c_str(), "png", nullptr, nullptr));
  EXPECT_FALSE(save_pixbuf(pixbuf.get(), dir.file("missing/piece.png").c_str(), "png", nullptr,
                           nullptr));
  // The two are the old piece.png and the directory taken.
  EXPECT_EQ(entries(dir.path()), 2);
}

}  // namespace
