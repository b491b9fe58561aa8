// examples/Makefile, the make-driven workflow of the example theme, run on a
// copy of the theme: every file made, nothing made again when nothing
// changed, and after a change of one element's pixels only that piece and
// what follows from it.
#include "layout/template.h"
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace {

struct Stamp {
  ino_t inode = 0;
  long long mtime_ns = 0;
  bool operator==(const Stamp &other) const {
    return inode == other.inode && mtime_ns == other.mtime_ns;
  }
};

Stamp stamp_of(const std::string &path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return {};
  return {status.st_ino, status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
}

TEST(MakeExample, RemakesOnlyWhatAChangeReaches) {
  const std::string make = find_program("make");
  ASSERT_NE(make, "") << "make (package make) is needed";
  TempDir dir;
  dir.write("layout.ini", read_file(std::string(EXAMPLES_DIR) + "/layout.ini"));
  dir.write("layout.png", read_file(std::string(EXAMPLES_DIR) + "/layout.png"));
  const TemplatePtr templ(read_template(dir.file("layout.ini").c_str()));
  ASSERT_TRUE(templ);
  const std::vector<std::string> arguments{
      "-C",
      EXAMPLES_DIR,
      "OUT=" + dir.file("out"),
      "LAYOUT=" + dir.file("layout.ini"),
      "IMAGE=" + dir.file("layout.png"),
      std::string("SLICER=") + SLICER_PATH,
      std::string("OUTLINER=") + OUTLINER_PATH,
      std::string("REGENERATOR=") + REGENERATOR_PATH,
      std::string("COLOURIZER=") + COLOURIZER_PATH,
  };
  auto run_make = [&] { return run_program(make, arguments, dir.path()); };
  // What each run may change: the pieces, their copies in the theme's
  // folder, and the images made from the template and the pieces.
  auto stamps = [&] {
    std::map<std::string, Stamp> found;
    for (const Element *element : templ->elements)
      for (const char *folder : {"out/pieces/", "out/theme/"})
        found[folder + element->name] = stamp_of(dir.file(folder + element->name));
    for (const char *name : {"out/guide.png", "out/check.png"})
      found[name] = stamp_of(dir.file(name));
    return found;
  };

  ProgramResult first = run_make();
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  for (const Element *element : templ->elements)
    EXPECT_EQ(read_file(dir.file("out/theme/" + element->name)),
              read_file(dir.file("out/pieces/" + element->name)))
        << element->name;
  EXPECT_EQ(file_format(dir.file("out/guide.png")), "png");
  EXPECT_EQ(file_format(dir.file("out/check.png")), "png");
  EXPECT_NE(read_file(dir.file("out/colours.pl")).find("$substitutions{qw{@DefaultText@}}"),
            std::string::npos);
  const std::map<std::string, Stamp> made = stamps();

  ProgramResult again = run_make();
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("Nothing to be done"), std::string::npos) << again.out;

  // The layout saved again, the same pixels in other bytes: the tools run,
  // and leave every file as it was.
  PixbufPtr layout = load_image(dir.file("layout.png"));
  ASSERT_TRUE(gdk_pixbuf_save(layout.get(), dir.file("layout.png").c_str(), "png", nullptr,
                              "compression", "1", nullptr));
  ProgramResult resaved = run_make();
  EXPECT_EQ(resaved.status, 0) << resaved.err;
  EXPECT_NE(resaved.out.find("layout-slicer -C -q"), std::string::npos) << resaved.out;
  EXPECT_EQ(resaved.out.find("cp "), std::string::npos) << resaved.out;
  EXPECT_TRUE(stamps() == made);

  // One pixel of the first element changed: its piece, its copy and the
  // check image are made again, and nothing else.
  const Element *first_element = templ->elements.front();
  guint8 *pixel = gdk_pixbuf_get_pixels(layout.get()) +
                  std::ptrdiff_t{first_element->y} * gdk_pixbuf_get_rowstride(layout.get()) +
                  std::ptrdiff_t{first_element->x} * gdk_pixbuf_get_n_channels(layout.get());
  pixel[0] ^= 0x40;
  save_png(layout.get(), dir.file("layout.png"));
  ProgramResult changed = run_make();
  EXPECT_EQ(changed.status, 0) << changed.err;
  const std::map<std::string, Stamp> after = stamps();
  for (const auto &[name, stamp] : made) {
    const bool follows = name == "out/pieces/" + first_element->name ||
                         name == "out/theme/" + first_element->name || name == "out/check.png";
    EXPECT_EQ(after.at(name) == stamp, !follows) << name;
  }
  EXPECT_EQ(pixel_at(load_image(dir.file("out/theme/" + first_element->name)).get(), 0, 0),
            pixel_at(layout.get(), first_element->x, first_element->y));
}

}  // namespace
