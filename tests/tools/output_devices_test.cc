// The layout tools writing to devices, through /dev/stdout, to a full
// standard output and onto a file system that fills up. Each case runs in a
// private mount namespace with a /dev of its own (sandbox.h), never the
// machine's.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

#define SKIP_WITHOUT_PRIVATE_MOUNTS()                     \
  do {                                                    \
    const std::string why = private_mounts_unavailable(); \
    if (!why.empty()) GTEST_SKIP() << "SKIP: " << why;    \
  } while (0)

struct Scene {
  TempDir dir;
  explicit Scene(const std::string &elements, int width = 40, int height = 30) {
    dir.write("layout.ini", "[Main]\nTemplateWidth=" + std::to_string(width) +
                                "\nTemplateHeight=" + std::to_string(height) + "\n[Elements]\n" +
                                elements + "[Colours]\nc=1,1,2,2\n");
    paint("layout.png", 0, width, height);
  }
  void paint(const std::string &name, int shade, int width, int height) const {
    save_png(
        make_image(width, height, false, [shade](int x, int y) { return noise_pixel(x, y, shade); })
            .get(),
        dir.file(name));
  }
  // Runs `script` with $1 the scene's directory and $2… the given words.
  ProgramResult run(const std::string &script, const std::vector<std::string> &words = {}) const {
    std::vector<std::string> arguments{dir.path()};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return run_with_private_mounts("cd \"$1\" || exit 99\n" + script, arguments, dir.path());
  }
};

// Reports on standard error when a device is no longer the device it was.
const char kDeviceChecks[] = R"sh(
[ "$(stat -c %F:%t,%T /dev/null)" = "character special file:1,3" ] || echo "/dev/null replaced" >&2
[ "$(stat -c %F:%t,%T /dev/full)" = "character special file:1,7" ] || echo "/dev/full replaced" >&2
[ -L /dev/stdout ] || echo "/dev/stdout replaced" >&2
exit $status
)sh";

TEST(OutputDevices, TheOutputImageGoesThroughDevicesAndLinksToThem) {
  SKIP_WITHOUT_PRIVATE_MOUNTS();
  // Where standard output is the output image itself, the tool's lines go
  // to standard error, and the image's file holds the image alone.
  const char kToError[] = "Done!\n\n";
  const struct {
    const char *what;
    const char *command;  // $2 is the tool
    int status;
    const char *error;   // the end of standard error
    const char *output;  // the end of standard output
    const char *image;   // a file that must hold the image and nothing else, or null
  } cases[] = {
      {"/dev/null", R"sh("$2" layout.ini /dev/null)sh", 0, "", "Done!\n\n", nullptr},
      {"a symlink to /dev/null",
       R"sh(ln -sf /dev/null to-null.png && "$2" layout.ini to-null.png)sh", 0, "", "Done!\n\n",
       nullptr},
      {"/dev/full", R"sh("$2" layout.ini /dev/full)sh", 128, "ERROR: Failed to save image file!\n",
       "\n", nullptr},
      {"/dev/stdout on a pipe",
       R"sh({ "$2" layout.ini /dev/stdout; echo $? > piped.status; } | cat > piped.out
          (exit "$(cat piped.status)"))sh",
       0, kToError, "", "piped.out"},
      {"/dev/stdout on a file", R"sh("$2" layout.ini /dev/stdout > redirected.png)sh", 0, kToError,
       "", "redirected.png"},
      {"a file that standard output was sent to", R"sh("$2" layout.ini sent.png > sent.png)sh", 0,
       kToError, "", "sent.png"},
  };
  Scene scene("a.png=0,0,10,10\n");
  for (const char *tool : {OUTLINER_PATH, REGENERATOR_PATH}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(tool) + " to " + c.what);
      ProgramResult run =
          scene.run(std::string(c.command) + "\nstatus=$?\n" + kDeviceChecks, {tool});
      EXPECT_EQ(run.status, c.status) << run.err;
      EXPECT_TRUE(g_str_has_suffix(run.err.c_str(), c.error)) << run.err;
      EXPECT_TRUE(g_str_has_suffix(run.out.c_str(), c.output)) << run.out;
      EXPECT_EQ(run.err.find("replaced"), std::string::npos) << run.err;
      if (c.error == kToError) {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("Template width:     40\n", 0), 0u) << run.err;
      } else {
        EXPECT_EQ(run.out.rfind("Template width:     40\n", 0), 0u) << run.out;
      }
      if (c.image) {
        const std::string bytes = read_file(scene.dir.file(c.image));
        EXPECT_EQ(bytes.rfind("\x89PNG", 0), 0u) << bytes;
        // The last chunk, IEND, and its CRC end the file.
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(bytes.substr(bytes.size() - 8, 4), "IEND");
        EXPECT_EQ(gdk_pixbuf_get_width(load_image(scene.dir.file(c.image)).get()), 40);
      }
    }
  }
}

TEST(OutputDevices, StandardOutputThatCannotBeWrittenIsAnError) {
  SKIP_WITHOUT_PRIVATE_MOUNTS();
  Scene scene("a.png=0,0,10,10\n");
  const struct {
    const char *tool;
    const char *arguments;
  } cases[] = {
      {SLICER_PATH, "layout.ini layout.png out"},
      {OUTLINER_PATH, "layout.ini guide.png"},
      {REGENERATOR_PATH, "layout.ini whole.png out"},
      {COLOURIZER_PATH, "layout.ini layout.png"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tool);
    ProgramResult run = scene.run(
        std::string("\"$2\" ") + c.arguments + " > /dev/full\nstatus=$?\n" + kDeviceChecks,
        {c.tool});
    EXPECT_EQ(run.status, 128);
    EXPECT_EQ(run.err, "ERROR: Failed to write to standard output!\n");
  }
  // The work itself was done.
  EXPECT_EQ(file_format(scene.dir.file("out/a.png")), "png");
  EXPECT_EQ(file_format(scene.dir.file("guide.png")), "png");
}

// Pieces of 48 × 48 pixels: one page of a tmpfs as flat colour, two as
// noise. Replacing a flat piece by noise takes room, so that room runs out.
constexpr int kPieces = 12;
constexpr int kSide = 48;

Rgba area_pixel(int x, int y, int shade) {
  if (shade == 0) return {guint8(x / kSide * 20), 100, 50, 255};
  return noise_pixel(x, y, shade);
}

// Whether the piece at `path` is the area at (x, y) of the layout of `shade`.
bool holds_area(const std::string &path, int x, int y, int shade) {
  const PixbufPtr piece = load_image_if_whole(path);
  return piece && image_is(piece.get(), kSide, kSide,
                           [&](int px, int py) { return area_pixel(x + px, y + py, shade); });
}

TEST(OutputDevices, AFileSystemThatFillsUpLeavesEveryFileWhole) {
  SKIP_WITHOUT_PRIVATE_MOUNTS();
  const int width = kPieces * kSide, height = 2 * kSide;
  std::string elements;
  for (int i = 0; i < kPieces; i++)
    elements += "p" + std::to_string(i) + ".png=" + std::to_string(i * kSide) + ",0,48,48\n";
  Scene scene(elements + "linked.png=0,48,48,48\n", width, height);
  for (int shade : {0, 1})
    save_png(
        make_image(width, height, false, [shade](int x, int y) { return area_pixel(x, y, shade); })
            .get(),
        scene.dir.file(shade ? "changed.png" : "layout.png"));
  fs::create_directory(scene.dir.file("out"));
  // Sliced once while there is room; filled up but for three pages, sliced
  // again from a layout that changes every piece; then, with no room at
  // all, the guide image replaced and the table printed onto it.
  ProgramResult run = scene.run(R"sh(
mount -t tmpfs -o size=512k layout-test-full out || exit 99
"$2" layout.ini layout.png out > /dev/null || exit 98
ln out/linked.png out/linked-too.png
"$3" layout.ini out/guide.png > /dev/null || exit 97
cp out/guide.png guide-before.png
cat /dev/zero > out/filler 2> /dev/null
truncate -s -12K out/filler
"$2" layout.ini changed.png out > sliced.log 2>&1
echo "slicer $?" >&2
cat /dev/zero > out/filler-too 2> /dev/null
"$3" layout.ini out/guide.png > /dev/null 2>&1
echo "outliner $?" >&2
"$4" layout.ini layout.png > out/colours.pl
echo "colourizer $?" >&2
rm out/filler out/filler-too
cp -a out after
)sh",
                                {SLICER_PATH, OUTLINER_PATH, COLOURIZER_PATH});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "slicer 128\noutliner 128\n"
            "ERROR: Failed to write to standard output!\ncolourizer 128\n");

  const std::string after = scene.dir.file("after/");
  int replaced = 0;
  for (int i = 0; i < kPieces; i++) {
    const std::string piece = after + "p" + std::to_string(i) + ".png";
    const bool is_new = holds_area(piece, i * kSide, 0, 1);
    EXPECT_TRUE(is_new || holds_area(piece, i * kSide, 0, 0)) << piece << " is not whole";
    replaced += is_new;
  }
  EXPECT_GT(replaced, 0) << "the room left should take a piece or two";
  EXPECT_LT(replaced, kPieces) << "the file system should have filled up";
  // A hard-linked piece is written in place, and only when it has the room.
  EXPECT_TRUE(holds_area(after + "linked.png", 0, kSide, 0) ||
              holds_area(after + "linked.png", 0, kSide, 1));
  EXPECT_TRUE(fs::equivalent(after + "linked.png", after + "linked-too.png"));
  EXPECT_EQ(read_file(after + "guide.png"), read_file(scene.dir.file("guide-before.png")));
  std::string names;
  for (const auto &entry : fs::directory_iterator(after))
    names += entry.path().filename().string() + " ";
  EXPECT_EQ(names.find(".layout-"), std::string::npos) << names;
  // The pieces, the two names of linked.png, the guide and the table.
  EXPECT_EQ(std::distance(fs::directory_iterator(after), fs::directory_iterator()), kPieces + 4)
      << names;
}

}  // namespace
