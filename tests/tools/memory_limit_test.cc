// The layout tools inside a memory cgroup of 1 GiB, as systemd services and
// containers run them: images and canvases larger than the memory there is
// get the tools' own messages, and no tool is ever ended by the kernel.
// Skipped, with the reason, where no memory cgroup can be made.
#include "base/memory.h"
#include "tests/support/images.h"
#include "tests/support/memory_cgroup.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/template_texts.h"
#include "tests/support/tree_contents.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

const char kLoadError[] = "ERROR: Failed to load image file!\n";

// The tools in a cgroup of `limit` bytes made for the test.
template <std::uint64_t limit>
class InCgroup : public testing::Test {
 protected:
  void SetUp() override {
    if (!cgroup.failure().empty()) {
      std::printf("SKIP: no memory cgroup of %llu MiB can be made: %s\n",
                  static_cast<unsigned long long>(limit / kMiB), cgroup.failure().c_str());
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

  TestCgroup cgroup{limit};
  TempDir dir;
};

using MemoryLimit = InCgroup<kGiB>;

// 16384 × 16384 RGBA: within the size bound, but 1 GiB decoded.
std::string image_of_a_gibibyte() { return png_of_zeros(16384, 16384, 6); }

TEST_F(MemoryLimit, ALayoutImageLargerThanTheMemoryIsRefusedBeforeItIsDecoded) {
  dir.write("layout.ini", one_element_template(100, 100));
  dir.write("huge.png", image_of_a_gibibyte());

  ProgramResult sliced = run(SLICER_PATH, {"layout.ini", "huge.png", "out"});
  EXPECT_EQ(sliced.status, 128);
  EXPECT_EQ(sliced.err, kLoadError);
  EXPECT_EQ(sliced.out, "Creating directory out\n" + template_summary(100, 100, 1) + "\n");
  EXPECT_LT(sliced.peak, 100 * kMiB);

  ProgramResult sampled = run(COLOURIZER_PATH, {"layout.ini", "huge.png"});
  EXPECT_EQ(sampled.status, 128);
  EXPECT_EQ(sampled.err, kLoadError);
  EXPECT_EQ(sampled.out, "\n");
  EXPECT_LT(sampled.peak, 100 * kMiB);
}

// The other formats' headers of 16384 x 16384 (a GIF's screen), each
// claiming more than the memory there is, with a few bytes of data.
TEST_F(MemoryLimit, ImagesOfEachFormatLargerThanTheMemoryAreRefused) {
  dir.write("layout.ini", one_element_template(100, 100));
  const struct {
    const char *what;
    std::string bytes;
  } files[] = {
      {"BMP", bmp_header(16384, 16384) + std::string(4096, '\x20')},
      {"TIFF", tiff_file(16384, 16384, std::string(4096, '\x20'))},
      {"GIF", gif_file(
                  16384, 16384, 0, 0, 40, 30, [](int x, int) { return x; },
                  [](int i) { return Rgba{guint8(i), 0, 0, 255}; })},
  };
  for (const auto &file : files) {
    SCOPED_TRACE(file.what);
    dir.write("huge.img", file.bytes);
    ProgramResult sliced = run(SLICER_PATH, {"layout.ini", "huge.img", "out"});
    EXPECT_EQ(sliced.status, 128);
    EXPECT_EQ(sliced.err, kLoadError);
    EXPECT_LT(sliced.peak, 100 * kMiB);
    ProgramResult sampled = run(COLOURIZER_PATH, {"layout.ini", "huge.img"});
    EXPECT_EQ(sampled.status, 128);
    EXPECT_EQ(sampled.err, kLoadError);
    EXPECT_LT(sampled.peak, 100 * kMiB);
  }
}

TEST_F(MemoryLimit, APieceLargerThanTheMemoryIsLeftOut) {
  dir.write("layout.ini", one_element_template(100, 100));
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
  dir.write("layout.ini", one_element_template(30000, 30000));
  for (const char *program : {OUTLINER_PATH, REGENERATOR_PATH}) {
    SCOPED_TRACE(program);
    ProgramResult result = run(program, {"layout.ini", "out.png"});
    EXPECT_EQ(result.status, 128);
    EXPECT_EQ(result.err, "ERROR: Failed to allocate memory for new image (30000 x 30000)!\n");
    EXPECT_EQ(result.out, template_summary(30000, 30000, 1));  // no final empty line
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
  EXPECT_EQ(result.out, "Creating directory out\n" + template_summary(13000, 13000, 2) +
                            "Processed small.png\nDone!\n\n");
  EXPECT_FALSE(g_file_test(dir.file("out/all.png").c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(pixel_at(load_image(dir.file("out/small.png")).get(), 9, 9), (Rgba{0, 0, 0, 255}));
}

// The files below `root`, each with its contents.
std::string files_below(const std::string &root) {
  std::string files;
  for (const auto &[path, contents] : tree_contents(root)) files += path + "\n" + contents;
  return files;
}

void expect_same_streams(const ProgramResult &reference, const ProgramResult &run) {
  EXPECT_EQ(run.status, reference.status);
  EXPECT_EQ(run.out, reference.out);
  EXPECT_EQ(run.err, reference.err);
}

// A cgroup that leaves room, beside a decoded 8192 × 8192 RGBA image
// (256 MiB), for one 8192 × 4096 RGB image (96 MiB) at a time but not for
// two, also with AddressSanitizer's own memory; freed memory is not kept
// back from the program (ASAN_OPTIONS quarantine_size_mb=0).
class ScarceMemory : public InCgroup<468 * kMiB> {
 protected:
  void SetUp() override {
    InCgroup::SetUp();
    const char *options = g_getenv("ASAN_OPTIONS");
    g_setenv("ASAN_OPTIONS",
             (std::string(options ? options : "") + ":quarantine_size_mb=0").c_str(), TRUE);
  }

  // Elements of 8192 × 8192 in two halves, each with a small one after it.
  void write_halves_template(const char *flags) {
    dir.write("layout.ini", std::string("[Main]\nTemplateWidth=8192\nTemplateHeight=8192\n"
                                        "[Elements]\ntop.png=0,0,8192,4096") +
                                flags + "\nsmall-top.png=0,0,10,10" + flags +
                                "\nbottom.png=0,4096,8192,4096" + flags +
                                "\nsmall-bottom.png=0,0,10,10" + flags + "\n");
  }
};

// Each half's copy without alpha fits beside the layout alone: with four
// jobs the halves run short of memory beside one another, and are done
// again alone. (Both runs write PNG with the tools' own writer.)
TEST_F(ScarceMemory, SlicerPiecesShortOfMemoryBesideOthersAreDoneAgainAlone) {
  write_halves_template(",noalpha");
  dir.write("layout.png", png_of_zeros(8192, 8192, 6));

  const ProgramResult reference = run(SLICER_PATH, {"-j1", "layout.ini", "layout.png", "out"});
  EXPECT_EQ(reference.status, 0);
  EXPECT_EQ(reference.err, "");
  const std::string written = files_below(dir.file("out"));
  EXPECT_NE(written.find("bottom.png\n"), std::string::npos);
  g_rename(dir.file("out").c_str(), dir.file("one job").c_str());

  const ProgramResult four = run(SLICER_PATH, {"-j4", "layout.ini", "layout.png", "out"});
  expect_same_streams(reference, four);
  EXPECT_TRUE(files_below(dir.file("out")) == written) << "the pieces differ";
}

// Each half's decoded piece fits beside the canvas alone.
TEST_F(ScarceMemory, RegeneratorPiecesShortOfMemoryBesideOthersAreDoneAgainAlone) {
  write_halves_template("");
  g_mkdir(dir.file("pieces").c_str(), 0755);
  for (const char *half : {"top.png", "bottom.png"})
    dir.write(std::string("pieces/") + half, png_of_zeros(8192, 4096, 2));
  for (const char *small : {"small-top.png", "small-bottom.png"})
    save_png(filled_image(10, 10, false, 0x102030FF).get(),
             dir.file(std::string("pieces/") + small));

  const ProgramResult reference = run(REGENERATOR_PATH, {"-j1", "layout.ini", "one.png", "pieces"});
  EXPECT_EQ(reference.status, 0);
  EXPECT_EQ(reference.err, "");
  const ProgramResult four = run(REGENERATOR_PATH, {"-j4", "layout.ini", "four.png", "pieces"});
  EXPECT_EQ(four.status, reference.status);
  EXPECT_EQ(four.err, reference.err);
  const std::string one_bytes = read_file(dir.file("one.png"));
  EXPECT_FALSE(one_bytes.empty());
  EXPECT_TRUE(read_file(dir.file("four.png")) == one_bytes) << "the images differ";
}

}  // namespace

// An old piece of the same size as a 12000 × 12000 RGB piece (412 MiB) at its
// name, in 700 MiB: the layout fits, a second image of its size does not.
// Written afresh, and with --compare too: the old one's decoding would need
// that second image, and is given up rather than taken from the kernel.
TEST(MemoryLimitOfAPiece, AnOldPieceTooLargeToCompareIsReplaced) {
  TestCgroup cgroup(700 * kMiB);
  if (!cgroup.failure().empty()) {
    std::printf("SKIP: no memory cgroup of 700 MiB can be made: %s\n", cgroup.failure().c_str());
    std::fflush(stdout);
    std::exit(77);
  }
  TempDir dir;
  dir.write("layout.ini",
            "[Main]\nTemplateWidth=12000\nTemplateHeight=12000\n[Elements]\n"
            "piece.png=0,0,12000,12000\n");
  const std::string zeros = png_of_zeros(12000, 12000, 2);
  dir.write("layout.png", zeros);
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{}, std::vector<std::string>{"--compare"}}) {
    SCOPED_TRACE(options.empty() ? "default" : "--compare");
    g_mkdir_with_parents(dir.file("out").c_str(), 0755);
    dir.write("out/piece.png", zeros);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"layout.ini", "layout.png", "out"});
    ProgramResult result =
        run_program_in_cgroup(cgroup.procs(), SLICER_PATH, arguments, dir.path());
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(cgroup.oom_kills(), 0);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, template_summary(12000, 12000, 1) + "Processed piece.png\nDone!\n\n");
  }
}

// A hard-linked output image is written over in place, which must take no
// more memory than writing it afresh: its encoded bytes wait in a file, not
// in memory. An 8192 × 4096 canvas of noise (128 MiB) and its file of about
// 96 MiB; each run in a cgroup of its own that leaves room beside what a
// fresh write takes for the margin that the memory claims keep and a quarter
// of the file, and for the file itself where the files lie on tmpfs, whose
// pages are memory.
TEST(MemoryLimitOfAnImage, AHardLinkedImageIsWrittenInPlaceInTheMemoryOfAFreshWrite) {
  const char *options = g_getenv("ASAN_OPTIONS");
  g_setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":quarantine_size_mb=0").c_str(),
           TRUE);
  TempDir dir;
  std::string elements;
  g_mkdir(dir.file("pieces").c_str(), 0755);
  for (int i = 0; i < 32; i++) {
    const std::string name = "p" + std::to_string(i) + ".png";
    elements += name + "=" + std::to_string(i % 8 * 1024) + "," + std::to_string(i / 8 * 1024) +
                ",1024,1024\n";
    PixbufPtr piece =
        make_image(1024, 1024, true, [i](int x, int y) { return noise_pixel(x, y, i); });
    dir.write("pieces/" + name, encoded_image(piece.get(), "png", {{"compression", "0"}}));
  }
  dir.write("layout.ini",
            "[Main]\nTemplateWidth=8192\nTemplateHeight=4096\n[Elements]\n" + elements);
  const ProgramResult fresh =
      run_program(REGENERATOR_PATH, {"layout.ini", "fresh.png", "pieces"}, dir.path());
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  ASSERT_EQ(fresh.err, "");
  const std::string image = read_file(dir.file("fresh.png"));
  const std::uint64_t size = image.size();
  ASSERT_GT(size, 80 * kMiB);

  struct statfs where;
  ASSERT_EQ(statfs(dir.path().c_str(), &where), 0);
  const std::uint64_t limit =
      fresh.peak + kMemoryMargin + size / 4 + (where.f_type == TMPFS_MAGIC ? size : 0);
  // The same image again, afresh and over the hard-linked one.
  dir.write("linked.png", image);
  ASSERT_EQ(link(dir.file("linked.png").c_str(), dir.file("other-name.png").c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(dir.file("linked.png").c_str(), &before), 0);
  std::map<std::string, std::uint64_t> peaks;
  for (const char *output : {"again.png", "linked.png"}) {
    SCOPED_TRACE(output);
    TestCgroup cgroup(limit);
    ASSERT_EQ(cgroup.failure(), "");
    const ProgramResult run = run_program_in_cgroup(cgroup.procs(), REGENERATOR_PATH,
                                                    {"layout.ini", output, "pieces"}, dir.path());
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(cgroup.oom_kills(), 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(read_file(dir.file(output)) == image) << "the image differs";
    peaks[output] = run.peak;
  }
  // Its resident memory too, which holds no page of a file on any file
  // system, is that of the fresh write beside it.
  EXPECT_LT(peaks["linked.png"], peaks["again.png"] + size / 4);
  struct stat after;
  ASSERT_EQ(stat(dir.file("linked.png").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_TRUE(read_file(dir.file("other-name.png")) == image) << "the other name differs";
}
