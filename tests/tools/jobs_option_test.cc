// The slicer and the regenerator with several jobs against the same run with
// one: on a template that mixes every kind of element, the files, both
// streams (apart and merged), and the status must be the same. With --jobs
// PNG files are written by the tools' own writer: their pixels are those of
// a run without it, their bytes the same for any number of jobs.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_contents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kImageWidth = 640;
constexpr int kImageHeight = 360;
// The template is wider than the image: elements between the two are cut
// from outside the image and fail.
constexpr int kTemplateWidth = 680;
// A piece large enough to take far longer to write than a small one.
constexpr int kBigWidth = 320, kBigHeight = 180;

// Noise, which takes zlib a while, with a transparent block, a band with an
// alpha ramp, and opaque elsewhere.
Rgba layout_pixel(int x, int y) {
  guint8 alpha = 255;
  if (x >= 150 && x < 180 && y < 30) alpha = 0;
  if (y >= 100 && y < 104) alpha = guint8(x);
  const guint32 noise = (guint32(x) * 73856093u ^ guint32(y) * 19349663u) * 2654435761u;
  return {guint8(noise >> 24), guint8(noise >> 16), guint8(x * y), alpha};
}

std::string element(const std::string &name, int x, int y, int width, int height,
                    const std::string &flag = "") {
  return name + "=" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) +
         "," + std::to_string(height) + (flag.empty() ? "" : "," + flag) + "\n";
}

// Pieces of many sizes, so that with several jobs they end out of order,
// among every case that gives a warning or a failure, and names used twice.
std::string mixed_elements() {
  std::string elements;
  const char *const extensions[] = {".png", ".jpg", ".png", ".jpeg", ".png"};
  const char *const flags[] = {"", "", "alpha", "noalpha", ""};
  for (int i = 0; i < 150; i++) {
    const int width = 2 + (i * 37) % 90, height = 2 + (i * 53) % 70;
    const int x = (i * 29) % (kImageWidth - width), y = (i * 17) % (kImageHeight - height);
    elements += element("piece" + std::to_string(i) + extensions[i % 5], x, y, width, height,
                        flags[(i / 5) % 5]);
    switch (i % 15) {
      case 0:
        // Now and then a large piece, then a small one for the same file (a
        // key used twice takes its last value, so the name differs) that
        // would be written first if the two were not kept in order.
        if (i % 90 == 45) elements += element("dup.png", 0, 0, kBigWidth, kBigHeight);
        elements += element("./dup.png", i % 50, 0, 3, 3);
        // The same through a symlink and through a second hard link, which
        // the output directory holds (Scene::slice).
        if (i % 90 == 45) {
          elements += element("target.png", 0, 0, kBigWidth, kBigHeight);
          elements += element("alias.png", i % 50, 0, 3, 3);
          elements += element("hard-a.png", 0, 0, kBigWidth, kBigHeight);
          elements += element("hard-b.png", i % 50, 0, 3, 3);
        }
        break;
      case 2:
        elements += element("outside" + std::to_string(i) + ".png", kTemplateWidth - 10, 0, 11, 4);
        break;
      case 4:
        elements += element("left" + std::to_string(i) + ".png", -3, 5, 10, 10);
        break;
      case 6:
        elements += element("past-image" + std::to_string(i) + ".png", kImageWidth - 5, 0, 10, 10);
        break;
      case 8:
        elements += element("missing/piece" + std::to_string(i) + ".png", 0, 0, 8, 8);
        break;
      case 10:
        elements += element("icons/piece" + std::to_string(i) + ".jpg", x, y, width, height);
        break;
      case 12:
        elements += element("../up" + std::to_string(i) + ".png", 0, 0, 4, 4);
        break;
      case 13:
        elements += element("DUP.png", 0, 0, 4 + i % 7, 4);
        elements += element("icons/dup.png", 150, 0, 20, 20);
        break;
      case 14:
        elements += element("empty" + std::to_string(i) + ".png", 5, 5, 0, 5);
        elements += element("far" + std::to_string(i) + ".png", 2147483647, 0, 1, 1);
        break;
    }
  }
  return elements;
}

// A run of a program twice, once with its two streams apart and once with
// both into one pipe; `prepare` runs before each, and `result` reads what it
// wrote after each, which must be the same unless `files_vary`.
struct ToolRuns {
  ProgramResult apart;
  std::string merged;  // both streams in the order written
  std::string result;  // of the run with the streams apart
};

template <typename Prepare, typename Result>
ToolRuns run_both_ways(const std::string &program, const std::vector<std::string> &arguments,
                       const std::string &directory, Prepare prepare, Result result) {
  ToolRuns run;
  prepare();
  run.apart = run_program(program, arguments, directory);
  run.result = result();
  prepare();
  std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", program};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  run.merged = run_program("/bin/sh", shell, directory).out;
  EXPECT_TRUE(result() == run.result) << "the two runs wrote different files";
  return run;
}

// The status and both streams, apart and merged.
void expect_same_streams(const ToolRuns &reference, const ToolRuns &run) {
  EXPECT_EQ(run.apart.status, reference.apart.status);
  EXPECT_EQ(run.apart.out, reference.apart.out);
  EXPECT_EQ(run.apart.err, reference.apart.err);
  EXPECT_EQ(run.merged, reference.merged);
}

void expect_same_run(const ToolRuns &reference, const ToolRuns &run) {
  expect_same_streams(reference, run);
  EXPECT_TRUE(run.result == reference.result) << "the files differ";
}

std::vector<std::string> with_jobs(const std::string &jobs, std::vector<std::string> arguments) {
  if (!jobs.empty()) arguments.insert(arguments.begin(), {"--jobs", jobs});
  return arguments;
}

// A program and its arguments, run with at most `descriptors` open files
// when that is not 0.
struct Command {
  std::string program;
  std::vector<std::string> arguments;
};

Command limited(const std::string &program, std::vector<std::string> arguments, int descriptors) {
  if (descriptors == 0) return {program, arguments};
  std::vector<std::string> shell{
      "-c", "ulimit -n " + std::to_string(descriptors) + " && exec \"$0\" \"$@\"", program};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  return {"/bin/sh", shell};
}

std::string file_contents(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Every file under `root` with its contents, one after the other.
std::string all_files(const std::string &root) {
  std::string files;
  for (const auto &[path, contents] : tree_contents(root))
    files += path + "\n" + std::to_string(contents.size()) + "\n" + contents;
  return files;
}

// The files as all_files gives them, each PNG file's contents replaced by
// its pixels.
std::string as_pixels(const std::string &files) {
  std::string shown;
  for (std::size_t at = 0; at < files.size();) {
    const std::size_t path_end = files.find('\n', at);
    const std::size_t size_end = files.find('\n', path_end + 1);
    const std::size_t size = std::stoul(files.substr(path_end + 1, size_end - path_end - 1));
    const std::string contents = files.substr(size_end + 1, size);
    const std::string pixels = png_pixel_rows(contents);
    shown += files.substr(at, path_end - at) + "\n" + (pixels.empty() ? contents : pixels) + "\n";
    at = size_end + 1 + size;
  }
  return shown;
}

// The same run but for the PNG files' bytes: a run with --jobs writes them
// with the tools' own PNG writer, one without as the image library does.
void expect_same_run_but_png_bytes(const ToolRuns &reference, const ToolRuns &run) {
  expect_same_streams(reference, run);
  EXPECT_TRUE(as_pixels(run.result) == as_pixels(reference.result)) << "the images differ";
}

struct Scene {
  TempDir dir;

  Scene() {
    dir.write("layout.ini", "[Main]\nTemplateWidth=" + std::to_string(kTemplateWidth) +
                                "\nTemplateHeight=" + std::to_string(kImageHeight) +
                                "\n[Elements]\n" + mixed_elements());
    save_png(make_image(kImageWidth, kImageHeight, true, layout_pixel).get(),
             dir.file("layout.png"));
  }

  // Slices into a fresh "out" with its subdirectory "icons", a symlink and
  // two hard links of one file, so that every run prints the same paths;
  // with the files of `earlier` (a folder of the scene) in it first when
  // that is given. `options` come before the arguments.
  ToolRuns slice(const std::string &jobs, int descriptors = 0,
                 const std::string &layout = "layout.png", const std::string &earlier = "",
                 const std::vector<std::string> &options = {}) const {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"layout.ini", layout, "out"});
    const Command command = limited(SLICER_PATH, with_jobs(jobs, arguments), descriptors);
    return run_both_ways(
        command.program, command.arguments, dir.path(),
        [this, earlier] {
          fs::remove_all(dir.file("out"));
          if (!earlier.empty())
            fs::copy(dir.file(earlier), dir.file("out"), fs::copy_options::recursive);
          fs::create_directories(dir.file("out/icons"));
          fs::create_symlink("target.png", dir.file("out/alias.png"));
          dir.write("out/hard-a.png", "old");
          fs::create_hard_link(dir.file("out/hard-a.png"), dir.file("out/hard-b.png"));
        },
        [this] { return all_files(dir.file("out")); });
  }

  ToolRuns regenerate(const std::string &jobs, int descriptors = 0) const {
    const Command command =
        limited(REGENERATOR_PATH, with_jobs(jobs, {"layout.ini", "regenerated.png", "pieces"}),
                descriptors);
    return run_both_ways(
        command.program, command.arguments, dir.path(),
        [this] { fs::remove(dir.file("regenerated.png")); },
        [this] { return file_contents(dir.file("regenerated.png")); });
  }
};

// The one-job run that the others are held to does what the template asks.
void expect_every_case(const ToolRuns &run, const TreeContents &written) {
  EXPECT_EQ(run.apart.status, 128);  // the pieces under missing/ cannot be written
  for (const char *warning :
       {"is out of bounds", "Failed to process 'left", "Failed to process 'past-image",
        "Failed to save 'missing/", "leaves the output directory", "Failed to process 'empty"})
    EXPECT_NE(run.apart.err.find(warning), std::string::npos) << warning;
  EXPECT_NE(run.apart.out.find("Processed icons/dup.png\n"), std::string::npos);
  EXPECT_EQ(run.apart.out.substr(run.apart.out.size() - 7), "Done!\n\n");
  for (const char *file : {"dup.png", "DUP.png", "icons/dup.png", "piece1.jpg", "piece3.jpeg",
                           "piece0.png", "icons/piece10.jpg"})
    EXPECT_EQ(written.count(file), 1u) << file;
  EXPECT_EQ(written.count("missing"), 0u);
}

TEST(JobsOption, SlicerWritesAndSaysTheSameAsWithOneJob) {
  Scene scene;
  const ToolRuns reference = scene.slice("");
  expect_every_case(reference, tree_contents(scene.dir.file("out")));

  // The last of the elements for dup.png is the one whose file stays.
  PixbufPtr dup = load_image(scene.dir.file("out/dup.png"));
  EXPECT_EQ(gdk_pixbuf_get_width(dup.get()), 3);
  EXPECT_EQ(pixel_at(dup.get(), 0, 0), layout_pixel(135 % 50, 0));
  for (const char *same : {"out/target.png", "out/hard-a.png", "out/hard-b.png"}) {
    PixbufPtr piece = load_image(scene.dir.file(same));
    EXPECT_EQ(gdk_pixbuf_get_width(piece.get()), 3) << same;
  }

  // With --jobs, any number of them, the files are the same to the byte;
  // JPEG pieces are the image library's as without it.
  const ToolRuns one_job = scene.slice("1");
  expect_same_run_but_png_bytes(reference, one_job);
  EXPECT_FALSE(one_job.result == reference.result) << "--jobs 1 saved as without --jobs";
  EXPECT_EQ(read_file(scene.dir.file("out/piece1.jpg")),
            jpeg_bytes(make_image(39, 55, false, [](int x, int y) {
                         return layout_pixel(29 + x, 17 + y);
                       }).get()));
  for (const char *jobs : {"4", "4", "16", "0"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const ToolRuns run = scene.slice(jobs);
    expect_same_run_but_png_bytes(reference, run);
    EXPECT_TRUE(run.result == one_job.result) << "the bytes differ from --jobs 1";
  }
}

// The pieces for the regenerator: the slicer's, with files that cannot be
// loaded, one that stops short, and some that are missing; every other
// element has its piece, overlapping the others.
void make_pieces(const Scene &scene) {
  scene.slice("");
  fs::rename(scene.dir.file("out"), scene.dir.file("pieces"));
  scene.dir.write("pieces/piece7.png", "not an image\n");
  std::string jpeg = jpeg_bytes(make_image(40, 40, false, layout_pixel).get());
  scene.dir.write("pieces/piece21.jpg", jpeg.substr(0, jpeg.size() / 2));
  fs::remove(scene.dir.file("pieces/piece30.png"));
  fs::create_directory(scene.dir.file("pieces/piece30.png"));
  for (const char *gone : {"piece5.png", "piece44.png", "piece63.jpeg"})
    fs::remove(scene.dir.file(std::string("pieces/") + gone));
}

// The same run, but for the saved file's bytes: a run with --jobs saves it
// with the tools' own PNG writer, one without as the image library does.
void expect_same_run_but_bytes(const ToolRuns &reference, const ToolRuns &run) {
  expect_same_streams(reference, run);
  EXPECT_TRUE(decode_png(run.result) && decode_png(reference.result));
  EXPECT_EQ(png_pixel_rows(run.result), png_pixel_rows(reference.result)) << "the images differ";
}

TEST(JobsOption, RegeneratorPastesAndSaysTheSameAsWithOneJob) {
  Scene scene;
  make_pieces(scene);

  const ToolRuns reference = scene.regenerate("");
  EXPECT_EQ(reference.apart.status, 0);
  for (const char *warning :
       {"Failed to load element image 'piece7.png'", "Failed to load element image 'piece21.jpg'",
        "Failed to load element image 'piece30.png'",
        "Element file name 'piece44.png' not found, using PINK!", "is out of bounds",
        "leaves the input directory"})
    EXPECT_NE(reference.apart.err.find(warning), std::string::npos) << warning;
  ASSERT_EQ(file_format(scene.dir.file("regenerated.png")), "png");
  // Without --jobs the image is saved as the image library saves it.
  PixbufPtr canvas = decode_png(reference.result);
  ASSERT_TRUE(canvas);
  EXPECT_TRUE(encoded_image(canvas.get(), "png") == reference.result);

  // With --jobs, any number of them, the file is the same to the byte.
  const ToolRuns one_job = scene.regenerate("1");
  expect_same_run_but_bytes(reference, one_job);
  EXPECT_FALSE(one_job.result == reference.result) << "--jobs 1 saved as without --jobs";
  for (const char *jobs : {"4", "4", "16", "0"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const ToolRuns run = scene.regenerate(jobs);
    expect_same_run_but_bytes(reference, run);
    EXPECT_TRUE(run.result == one_job.result) << "the bytes differ from --jobs 1";
  }
}

// With few file descriptors, pieces worked on at once take them from one
// another; those that fail for it are done again alone, so the run is the
// one-job run.
TEST(JobsOption, PiecesShortOfDescriptorsAreDoneAgainAlone) {
  Scene scene;
  const ToolRuns reference = scene.slice("1");
  for (int descriptors : {32, 20}) {
    SCOPED_TRACE(std::to_string(descriptors) + " descriptors");
    expect_same_run(reference, scene.slice("16", descriptors));
  }
  make_pieces(scene);
  const ToolRuns one_job = scene.regenerate("1");
  for (int descriptors : {32, 20}) {
    SCOPED_TRACE(std::to_string(descriptors) + " descriptors");
    expect_same_run(one_job, scene.regenerate("16", descriptors));
  }
}

// The layout image as an interlaced PNG (Adam7, every row unfiltered).
std::string interlaced_layout() {
  PixbufPtr image = make_image(kImageWidth, kImageHeight, true, layout_pixel);
  static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::string data;
  for (const auto &pass : passes)
    for (int y = pass[1]; y < kImageHeight; y += pass[3]) {
      if (pass[0] >= kImageWidth) continue;
      data += char(0);
      for (int x = pass[0]; x < kImageWidth; x += pass[2]) {
        const Rgba pixel = pixel_at(image.get(), x, y);
        data += {char(pixel.r), char(pixel.g), char(pixel.b), char(pixel.a)};
      }
    }
  return png_file(kImageWidth, kImageHeight, 6, true, zlib_compress(data));
}

// The layout image as a progressive JPEG, made by jpegtran.
std::string progressive_layout(const TempDir &dir) {
  EXPECT_NE(find_program("jpegtran"), "") << "jpegtran (scripts/deps tests)";
  dir.write("baseline.jpg",
            jpeg_bytes(make_image(kImageWidth, kImageHeight, false, layout_pixel).get()));
  const std::string command = "jpegtran -progressive -outfile " + dir.file("progressive.jpg") +
                              " " + dir.file("baseline.jpg");
  int status = -1;
  EXPECT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr));
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command;
  return read_file(dir.file("progressive.jpg"));
}

// With several jobs the pieces are cut while the layout image decodes, but
// only from rows that are final: an interlaced PNG and a progressive JPEG,
// whose rows are final only at the end, give what one job gives.
TEST(JobsOption, SlicerCutsLayoutsDecodedInPassesOnlyOnceWhole) {
  Scene scene;
  scene.dir.write("interlaced.png", interlaced_layout());
  scene.dir.write("progressive.jpeg", progressive_layout(scene.dir));
  for (const char *layout : {"interlaced.png", "progressive.jpeg"}) {
    SCOPED_TRACE(layout);
    const ToolRuns reference = scene.slice("1", 0, layout);
    EXPECT_NE(reference.apart.out.find("Processed piece0.png\n"), std::string::npos);
    for (const char *jobs : {"4", "16"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs);
      expect_same_run(reference, scene.slice(jobs, 0, layout));
    }
  }
}

// Layout images that turn out bad, each in a way that its format lets be
// told, from the good one: cut short (of a PNG and an interlaced one, with
// an end marker put after the cut of a JPEG) or with bytes overwritten.
std::vector<std::pair<std::string, std::string>> bad_layouts(const Scene &scene) {
  const auto cut = [](const std::string &bytes, int percent) {
    return bytes.substr(0, bytes.size() * percent / 100);
  };
  const auto overwritten = [](std::string bytes, int percent) {
    for (std::size_t i = 0; i < 2000; i++) bytes[bytes.size() * percent / 100 + i] = char(i * 7);
    return bytes;
  };
  PixbufPtr rgb = make_image(kImageWidth, kImageHeight, false, layout_pixel);
  const std::string png = read_file(scene.dir.file("layout.png"));
  std::string jpeg = encoded_image(rgb.get(), "jpeg", {{"quality", "90"}});
  const std::string gif = gif_file(
      kImageWidth, kImageHeight, 0, 0, kImageWidth, kImageHeight,
      [](int x, int y) { return (x * 7 + y * 3) % 128; },
      [](int i) { return Rgba{guint8(i * 2), guint8(255 - i), guint8(i * 5), 255}; });
  return {
      {"cut.png", cut(png, 60)},
      {"cut-interlaced.png", cut(interlaced_layout(), 60)},
      {"overwritten.png", overwritten(png, 80)},
      {"cut.jpg", cut(jpeg, 70) + "\xFF\xD9"},
      {"overwritten.jpg", overwritten(jpeg, 80)},
      {"cut.gif", cut(gif, 60) + std::string("\0;", 2)},
      {"cut.tiff", cut(encoded_image(rgb.get(), "tiff"), 60)},
      {"cut.bmp", cut(encoded_image(rgb.get(), "bmp"), 60)},
  };
}

// A layout image that turns out bad ends the run as with one job: the load
// error, no line of any piece, and not one file touched, neither an earlier
// piece in the output directory nor a new one, with or without --compare,
// although the jobs started on pieces before the decoder found the fault.
TEST(JobsOption, ABadLayoutImageTouchesNoFileAsWithOneJob) {
  Scene scene;
  scene.slice("");
  fs::rename(scene.dir.file("out"), scene.dir.file("earlier"));
  // Each run makes these again.
  for (const char *made : {"alias.png", "hard-a.png", "hard-b.png"})
    fs::remove(scene.dir.file(std::string("earlier/") + made));
  const std::string earlier = all_files(scene.dir.file("earlier"));
  for (const auto &[name, bytes] : bad_layouts(scene)) {
    scene.dir.write(name, bytes);
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{}, std::vector<std::string>{"-C"}}) {
      SCOPED_TRACE(name + (options.empty() ? "" : " -C"));
      const ToolRuns reference = scene.slice("", 0, name, "earlier", options);
      EXPECT_EQ(reference.apart.status, 128);
      EXPECT_EQ(reference.apart.err, "ERROR: Failed to load image file!\n");
      EXPECT_EQ(reference.apart.out.find("Processed"), std::string::npos);
      for (const char *jobs : {"4", "16"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        expect_same_run(reference, scene.slice(jobs, 0, name, "earlier", options));
      }
    }
    // Into a fresh directory nothing is written either.
    SCOPED_TRACE(name + " into a fresh directory");
    const ToolRuns reference = scene.slice("", 0, name);
    expect_same_run(reference, scene.slice("16", 0, name));
  }
  EXPECT_EQ(all_files(scene.dir.file("earlier")), earlier);
}

}  // namespace
