// The layout tools inside a memory cgroup of 1 GiB, as systemd services and
// containers run them: images and canvases larger than the memory there is
// get the tools' own messages, and no tool is ever ended by the kernel.
// Skipped, with the reason, where no memory cgroup can be made.
#include "tests/support/images.h"
#include "tests/support/memory_cgroup.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

const char kLoadError[] = "ERROR: Failed to load image file!\n";

std::string small_template(int width, int height) {
  return "[Main]\nTemplateWidth=" + std::to_string(width) +
         "\nTemplateHeight=" + std::to_string(height) + "\n[Elements]\na.png=0,0,10,10\n";
}

std::string summary(int width, int height, int elements) {
  return "Template width:     " + std::to_string(width) +
         "\nTemplate height:    " + std::to_string(height) +
         "\nNumber of elements: " + std::to_string(elements) + "\nNumber of colours:  0\n\n";
}

class MemoryLimit : public testing::Test {
 protected:
  void SetUp() override {
    if (!cgroup.failure().empty()) {
      std::printf("SKIP: no memory cgroup of 1 GiB can be made: %s\n", cgroup.failure().c_str());
      std::fflush(stdout);
      std::exit(77);
    }
  }

  // Runs a tool in the cgroup, which must end it by itself.
  ProgramResult run(const char *program, const std::vector<std::string> &arguments) {
    ProgramResult result = run_program_in_cgroup(cgroup.procs(), program, arguments, dir.path());
    EXPECT_EQ(result.signal, 0) << program;
    EXPECT_EQ(cgroup.oom_kills(), 0) << program;
    return result;
  }

  TestCgroup cgroup{kGiB};
  TempDir dir;
};

// 16384 × 16384 RGBA: within the size bound, but 1 GiB decoded.
std::string image_of_a_gibibyte() { return png_of_zeros(16384, 16384, 6); }

TEST_F(MemoryLimit, ALayoutImageLargerThanTheMemoryIsRefusedBeforeItIsDecoded) {
  dir.write("layout.ini", small_template(100, 100));
  dir.write("huge.png", image_of_a_gibibyte());

  ProgramResult sliced = run(SLICER_PATH, {"layout.ini", "huge.png", "out"});
  EXPECT_EQ(sliced.status, 128);
  EXPECT_EQ(sliced.err, kLoadError);
  EXPECT_EQ(sliced.out, "Creating directory out\n" + summary(100, 100, 1) + "\n");
  EXPECT_LT(sliced.peak, 100 * kMiB);

  ProgramResult sampled = run(COLOURIZER_PATH, {"layout.ini", "huge.png"});
  EXPECT_EQ(sampled.status, 128);
  EXPECT_EQ(sampled.err, kLoadError);
  EXPECT_EQ(sampled.out, "\n");
  EXPECT_LT(sampled.peak, 100 * kMiB);
}

TEST_F(MemoryLimit, APieceLargerThanTheMemoryIsLeftOut) {
  dir.write("layout.ini", small_template(100, 100));
  g_mkdir(dir.file("pieces").c_str(), 0755);
  dir.write("pieces/a.png", image_of_a_gibibyte());

  ProgramResult run_result = run(REGENERATOR_PATH, {"layout.ini", "whole.png", "pieces"});
  EXPECT_EQ(run_result.status, 0);
  EXPECT_EQ(run_result.err, "WARNING: Failed to load element image 'a.png', ignoring!\n");
  EXPECT_LT(run_result.peak, 100 * kMiB);
  EXPECT_EQ(pixel_at(load_image(dir.file("whole.png")).get(), 5, 5), rgba(0xFFFFFF00));
}

TEST_F(MemoryLimit, ACanvasLargerThanTheMemoryGetsTheAllocationError) {
  // 30000 × 30000 RGBA is 3.4 GiB.
  dir.write("layout.ini", small_template(30000, 30000));
  for (const char *program : {OUTLINER_PATH, REGENERATOR_PATH}) {
    SCOPED_TRACE(program);
    ProgramResult result = run(program, {"layout.ini", "out.png"});
    EXPECT_EQ(result.status, 128);
    EXPECT_EQ(result.err, "ERROR: Failed to allocate memory for new image (30000 x 30000)!\n");
    EXPECT_EQ(result.out, summary(30000, 30000, 1));  // no final empty line
    EXPECT_FALSE(g_file_test(dir.file("out.png").c_str(), G_FILE_TEST_EXISTS));
  }
}

// A layout image that fits, 13000 × 13000 RGBA (645 MiB), loads; a copy of
// all of it without alpha (483 MiB more) does not fit beside it, and the
// slicer goes on with the next piece.
TEST_F(MemoryLimit, AStripCopyBeyondTheMemoryIsNotMade) {
  dir.write("layout.ini",
            "[Main]\nTemplateWidth=13000\nTemplateHeight=13000\n[Elements]\n"
            "all.png=0,0,13000,13000,noalpha\nsmall.png=0,0,10,10,noalpha\n");
  dir.write("layout.png", png_of_zeros(13000, 13000, 6));

  ProgramResult result = run(SLICER_PATH, {"layout.ini", "layout.png", "out"});
  EXPECT_EQ(result.status, 128);
  EXPECT_NE(result.err.find("strip_alpha_from_pixbuf: assertion 'new_pixels != NULL' failed"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("WARNING: Failed to save 'all.png'!\n"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.out, "Creating directory out\n" + summary(13000, 13000, 2) +
                            "Processed small.png\nDone!\n\n");
  EXPECT_FALSE(g_file_test(dir.file("out/all.png").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(pixel_at(load_image(dir.file("out/small.png")).get(), 9, 9), (Rgba{0, 0, 0, 255}));
}

}  // namespace
