// --compression=LEVEL and the outliner's --jobs, on every tool that writes
// PNG: the files show the default's pixels whatever the level and the
// writer, the banded writer gives the same bytes for every number of jobs,
// a run without the option writes the image library's very bytes, and JPEG
// pieces keep quality 99.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

Rgba layout_pixel(int x, int y) {
  const guint32 noise = (guint32(x) * 2654435761u) ^ (guint32(y) * 40503u);
  return {guint8(x * 3), guint8(y * 5), guint8(noise >> 24), guint8(x < 20 ? 128 : 255)};
}

bool is_png(const std::string &bytes) { return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

struct Scene {
  TempDir dir;
  Scene() {
    dir.write("layout.ini",
              "[Main]\nTemplateWidth=300\nTemplateHeight=200\n[Elements]\n"
              "alpha.png=0,0,40,30\nopaque.png=30,10,200,150\nphoto.jpg=50,50,60,40\n"
              "[Colours]\nc=100,100,4,4\n");
    save_png(make_image(300, 200, true, layout_pixel).get(), dir.file("layout.png"));
    run_program(SLICER_PATH, {"layout.ini", "layout.png", "pieces"}, dir.path());
  }

  // What a run of `program` with `options` wrote: the slicer's pieces, or
  // the other tools' image.
  std::vector<std::string> written(const std::string &program,
                                   std::vector<std::string> options) const {
    const bool slicer = program == SLICER_PATH;
    fs::remove_all(dir.file("out"));
    fs::create_directory(dir.file("out"));
    options.insert(options.end(), {"layout.ini", slicer ? "layout.png" : "out/image.png"});
    if (program != OUTLINER_PATH) options.push_back(slicer ? "out" : "pieces");
    const ProgramResult run = run_program(program, options, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> files;
    for (const char *name : {"alpha.png", "opaque.png", "photo.jpg", "image.png"})
      if (fs::exists(dir.file(std::string("out/") + name)))
        files.push_back(read_file(dir.file(std::string("out/") + name)));
    return files;
  }
};

TEST(Compression, EveryLevelAndWriterShowsTheDefaultsPixels) {
  Scene scene;
  for (const char *program : {SLICER_PATH, OUTLINER_PATH, REGENERATOR_PATH}) {
    SCOPED_TRACE(program);
    const std::vector<std::string> plain = scene.written(program, {});
    ASSERT_FALSE(plain.empty());
    // Without the option the image library's own bytes, as they always were.
    for (const std::string &file : plain) {
      if (!is_png(file)) continue;
      PixbufPtr image = decode_png(file);
      ASSERT_TRUE(image);
      EXPECT_TRUE(encoded_image(image.get(), "png") == file);
    }
    // --jobs alone: the tools' own writer at level 6.
    const std::vector<std::string> jobs = scene.written(program, {"-j3"});
    ASSERT_EQ(jobs.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); i++) {
      EXPECT_EQ(png_pixel_rows(jobs[i]), png_pixel_rows(plain[i]));
      EXPECT_TRUE(jobs[i] == scene.written(program, {"-j1"})[i]);
    }
    std::vector<std::vector<std::string>> by_level;
    for (const char *level : {"0", "1", "6", "9"}) {
      SCOPED_TRACE(std::string("level ") + level);
      const std::string option = std::string("--compression=") + level;
      const std::vector<std::string> saver = scene.written(program, {option});
      const std::vector<std::string> one_job = scene.written(program, {option, "-j", "1"});
      const std::vector<std::string> four_jobs = scene.written(program, {"-j4", option});
      ASSERT_EQ(saver.size(), plain.size());
      ASSERT_EQ(one_job.size(), plain.size());
      by_level.push_back(one_job);
      for (std::size_t i = 0; i < plain.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(four_jobs[i] == one_job[i]) << "the bytes differ with the number of jobs";
        if (!is_png(plain[i])) {
          // JPEG pieces keep quality 99 whatever the option.
          EXPECT_TRUE(saver[i] == plain[i] && one_job[i] == plain[i]);
          continue;
        }
        EXPECT_EQ(png_pixel_rows(saver[i]), png_pixel_rows(plain[i]));
        EXPECT_EQ(png_pixel_rows(one_job[i]), png_pixel_rows(plain[i]));
        // The image library's saver at that level.
        PixbufPtr image = decode_png(plain[i]);
        EXPECT_TRUE(saver[i] == encoded_image(image.get(), "png", {{"compression", level}}));
      }
    }
    // The tools' own writer takes the level too: none stores the rows as
    // they are, 9 makes the least of them.
    for (std::size_t i = 0; i < plain.size(); i++)
      if (is_png(plain[i])) {
        EXPECT_GT(by_level[0][i].size(), by_level[1][i].size());
        EXPECT_GE(by_level[1][i].size(), by_level[3][i].size());
        EXPECT_FALSE(by_level[1][i] == by_level[3][i]);
      }
  }
}

}  // namespace
