// The layout tools given broken, hostile or outsized input: each run ends
// with the tool's own message and status, and writes nothing but its output.
#include "images.h"
#include "run_program.h"
#include "temp_dir.h"
#include "tree_contents.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Programs run in work/, one level below the watched root, so that a file
// written one level up is still seen.
struct Scene {
  // Must stay declared before work, whose initialiser calls root.file().
  TempDir root;
  std::string work = root.file("work");

  // Sets up a valid template and layout image, so that a case adds just the file it breaks. The
  // directory comes first because write() puts its files inside it.
  Scene() {
    g_mkdir(work.c_str(), 0755);
    // Two elements and one colour, the counts that kSummary repeats; change them together. Element
    // b.jpg spans 10 to 30 both ways and so ends exactly at the bottom edge of the 30-pixel
    // height.
    write("layout.ini", "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\n"
                        "a.png=0,0,10,10\nb.jpg=10,10,20,20\n[Colours]\nc=1,1,2,2\n");
    // The products stay within a byte (39 * 6 = 234, 29 * 8 = 232), so no value wraps and no two
    // pixels are alike.
    save_png(make_image(40, 30, true, [](int x, int y) {
               return Rgba{guint8(x * 6), guint8(y * 8), 77, 255};
             }).get(),
             file("layout.png"));
  }
  // The path for the test's own file access; the programs get bare names instead, because they are
  // started in work/.
  std::string file(const std::string &name) const { return work + "/" + name; }
  void make_directory(const std::string &name) const { g_mkdir(file(name).c_str(), 0755); }
  void write(const std::string &name, const std::string &bytes) const {
    root.write("work/" + name, bytes);
  }
  std::string read(const std::string &name) const {
    gchar *contents = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(file(name).c_str(), &contents, &size, nullptr))
      throw std::runtime_error("cannot read " + name);
    // The length is passed because image files hold zero bytes, at which a plain C string would
    // end.
    std::string bytes(contents, size);
    g_free(contents);
    return bytes;
  }
};

// A well-formed PNG header that claims 100000 × 100000 RGBA pixels (40 GB)
// in front of a few bytes of image data.
std::string png_claiming_huge_size() {
  // Big-endian, as PNG stores numbers: 0x000186A0 = 65536 + 34304 + 160. The list of characters
  // keeps the leading zero byte, where a string literal would end at once.
  const std::string size{'\x00', '\x01', '\x86', '\xA0'};  // 100000
  // The same four bytes serve as width and as height. Then come 8 bits per sample and colour type
  // 6 (RGBA), which makes 4 bytes per pixel: 100000 * 100000 * 4 is the 40 GB.
  const std::string header = size + size + std::string{8, 6, 0, 0, 0};
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + png_chunk("IDAT", "x") +
         png_chunk("IEND", "");
}

// The example layout's first half, the way an interrupted copy leaves it.
std::string half_of(const std::string &bytes) { return bytes.substr(0, bytes.size() / 2); }

// Re-encodes the layout.png that Scene has saved, so a truncated JPEG starts out as a complete
// picture of the same layout.
std::string jpeg_of_layout(const Scene &scene) {
  return jpeg_bytes(load_image(scene.file("layout.png")).get());
}

// Builds a template of count distinct names, each a 1 x 1 element inside the 40 x 30 area: x runs
// from 0 to 38 and y from 0 to 28. For i = 99999 the line is "e99999.png=3,7,1,1". Positions
// repeat after 39 * 29 = 1131 elements, so large counts overlap. There is no [Colours] group.
std::string many_elements(int count) {
  std::string text = "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\n";
  for (int i = 0; i < count; i++)
    text += "e" + std::to_string(i) + ".png=" + std::to_string(i % 39) + "," +
            std::to_string(i % 29) + ",1,1\n";
  return text;
}

// What the slicer prints for Scene's own layout.ini. It already ends in an empty line; the cases
// that stop at a bad image append one more newline.
const char kSummary[] =
    "Template width:     40\nTemplate height:    30\nNumber of elements: 2\nNumber of colours:  1\n\n";
const char kLoadError[] = "ERROR: Failed to load image file!\n";
// Expected for an empty template file, which can be read but has no groups. Binary junk or a
// directory in its place gives kNoTemplate instead.
const char kNoMain[] = "ERROR: [Main] group not present, invalid template file!\n";
const char kNoTemplate[] = "ERROR: Failed to load and parse template file!\n";
const char kSaveError[] = "ERROR: Failed to save image file!\n";

// One run of one program in a fresh Scene. Standard error must match in full, while standard
// output is compared by its ending, so progress lines before that are not checked.
struct BadInput {
  const char *what;
  const char *program;
  // Runs before the tree is recorded, so the files it makes do not count as written by the
  // program.
  std::function<void(Scene &)> prepare;
  // File names here are relative to work/, the directory the program is started in.
  std::vector<std::string> arguments;
  // 128 where the run is refused or its output cannot be saved, even if it still prints "Done!"; 0
  // where elements or colours are just skipped with a warning.
  int status;
  std::string err;        // all of standard error
  std::string out_ends;   // how standard output ends
  // Relative to work/; the test adds that prefix. Empty means that nothing in the tree may change.
  std::string output;     // the one path the run may write, if any
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<BadInput> &bad_inputs() {
  static const std::vector<BadInput> cases = {
      // Broken template files.
      {"empty template", SLICER_PATH, [](Scene &s) { s.write("empty.ini", ""); },
       {"empty.ini", "layout.png", "out"}, 128, kNoMain, "Creating directory out\n", "out"},
      {"empty template", OUTLINER_PATH, [](Scene &s) { s.write("empty.ini", ""); },
       {"empty.ini", "guide.png"}, 128, kNoMain, "", ""},
      {"empty template", REGENERATOR_PATH, [](Scene &s) { s.write("empty.ini", ""); },
       {"empty.ini", "whole.png", "."}, 128, kNoMain, "", ""},
      {"empty template", COLOURIZER_PATH, [](Scene &s) { s.write("empty.ini", ""); },
       {"empty.ini", "layout.png"}, 128, kNoMain, "", ""},
      {"binary template", OUTLINER_PATH,
       [](Scene &s) { s.write("junk.ini", std::string("\x00\xFF\xFE[Main\n\x01\x02", 10)); },
       {"junk.ini", "guide.png"}, 128, kNoTemplate, "", ""},

      // Broken layout images.
      {"empty image", SLICER_PATH, [](Scene &s) { s.write("empty.png", ""); },
       {"layout.ini", "empty.png", "out"}, 128, kLoadError, std::string(kSummary) + "\n", "out"},
      {"empty image", COLOURIZER_PATH, [](Scene &s) { s.write("empty.png", ""); },
       {"layout.ini", "empty.png"}, 128, kLoadError, "\n", ""},
      {"truncated PNG", SLICER_PATH,
       [](Scene &s) { s.write("half.png", half_of(s.read("layout.png"))); },
       {"layout.ini", "half.png", "out"}, 128, kLoadError, std::string(kSummary) + "\n", "out"},
      {"truncated PNG", COLOURIZER_PATH,
       [](Scene &s) { s.write("half.png", half_of(s.read("layout.png"))); },
       {"layout.ini", "half.png"}, 128, kLoadError, "\n", ""},
      {"truncated JPEG", SLICER_PATH,
       [](Scene &s) { s.write("half.jpg", half_of(jpeg_of_layout(s))); },
       {"layout.ini", "half.jpg", "out"}, 128, kLoadError, std::string(kSummary) + "\n", "out"},
      {"truncated JPEG", COLOURIZER_PATH,
       [](Scene &s) { s.write("half.jpg", half_of(jpeg_of_layout(s))); },
       {"layout.ini", "half.jpg"}, 128, kLoadError, "\n", ""},
      {"PNG claiming 100000 x 100000", SLICER_PATH,
       [](Scene &s) { s.write("huge.png", png_claiming_huge_size()); },
       {"layout.ini", "huge.png", "out"}, 128, kLoadError, std::string(kSummary) + "\n", "out"},
      {"PNG claiming 100000 x 100000", COLOURIZER_PATH,
       [](Scene &s) { s.write("huge.png", png_claiming_huge_size()); },
       {"layout.ini", "huge.png"}, 128, kLoadError, "\n", ""},
      {"text named .png", SLICER_PATH, [](Scene &s) { s.write("text.png", "not an image\n"); },
       {"layout.ini", "text.png", "out"}, 128, kLoadError, std::string(kSummary) + "\n", "out"},
      {"text named .png", COLOURIZER_PATH, [](Scene &s) { s.write("text.png", "not an image\n"); },
       {"layout.ini", "text.png"}, 128, kLoadError, "\n", ""},

      // Broken element files: each is refused on its own and the run goes on.
      {"broken element files", REGENERATOR_PATH,
       [](Scene &s) {
         // The files take the names of the two elements in layout.ini, so the regenerator finds
         // them and fails while loading. A missing file would give the "not found, using PINK"
         // warning instead.
         s.make_directory("pieces");
         s.write("pieces/a.png", png_claiming_huge_size());
         s.write("pieces/b.jpg", half_of(jpeg_of_layout(s)));
       },
       {"layout.ini", "whole.png", "pieces"}, 0,
       "WARNING: Failed to load element image 'a.png', ignoring!\n"
       "WARNING: Failed to load element image 'b.jpg', ignoring!\n",
       "Done!\n\n", "whole.png"},
      {"text and empty element files", REGENERATOR_PATH,
       [](Scene &s) {
         // The same two names again, now with content that has no image header at all.
         s.make_directory("pieces");
         s.write("pieces/a.png", "not an image\n");
         s.write("pieces/b.jpg", "");
       },
       {"layout.ini", "whole.png", "pieces"}, 0,
       "WARNING: Failed to load element image 'a.png', ignoring!\n"
       "WARNING: Failed to load element image 'b.jpg', ignoring!\n",
       "Done!\n\n", "whole.png"},

      // A directory where a file belongs, argument by argument.
      {"directory as template", SLICER_PATH, [](Scene &s) { s.make_directory("d"); },
       {"d", "layout.png", "out"}, 128, kNoTemplate, "Creating directory out\n", "out"},
      {"directory as template", OUTLINER_PATH, [](Scene &s) { s.make_directory("d"); },
       {"d", "guide.png"}, 128, kNoTemplate, "", ""},
      {"directory as template", REGENERATOR_PATH,
       [](Scene &s) { s.make_directory("d"); }, {"d", "whole.png"}, 128, kNoTemplate,
       "", ""},
      {"directory as template", COLOURIZER_PATH,
       [](Scene &s) { s.make_directory("d"); }, {"d", "layout.png"}, 128, kNoTemplate,
       "", ""},
      {"directory as image", SLICER_PATH, [](Scene &s) { s.make_directory("d"); },
       {"layout.ini", "d", "out"}, 128, kLoadError, std::string(kSummary) + "\n", "out"},
      {"directory as image", COLOURIZER_PATH, [](Scene &s) { s.make_directory("d"); },
       {"layout.ini", "d"}, 128, kLoadError, "\n", ""},
      {"directory as output image", OUTLINER_PATH,
       [](Scene &s) { s.make_directory("d"); }, {"layout.ini", "d"}, 128, kSaveError,
       "Saving a 'd' image, this might take a while...\n\n", ""},
      {"directory as output image", REGENERATOR_PATH,
       [](Scene &s) { s.make_directory("d"); }, {"layout.ini", "d", "."}, 128,
       "WARNING: Element file name 'a.png' not found, using PINK!\n"
       "WARNING: Element file name 'b.jpg' not found, using PINK!\n" +
           std::string(kSaveError),
       "Saving a 'd' image, this might take a while...\n\n", ""},
      {"file as output directory", SLICER_PATH, [](Scene &s) { s.write("f", "kept\n"); },
       {"layout.ini", "layout.png", "f"}, 128,
       "WARNING: Failed to save 'a.png'!\nWARNING: Failed to save 'b.jpg'!\n", "Done!\n\n", ""},

      // Outsized templates and coordinates at the ends of the 32-bit range.
      {"100000 elements", OUTLINER_PATH,
       [](Scene &s) { s.write("many.ini", many_elements(100000)); }, {"many.ini", "guide.png"}, 0,
       "", "Outlined e99999.png\n\nSaving a 'guide.png' image, this might take a while...\nDone!\n\n",
       "guide.png"},
      {"100000 elements", COLOURIZER_PATH,
       [](Scene &s) { s.write("many.ini", many_elements(100000)); }, {"many.ini", "layout.png"}, 0,
       "", "\n", ""},
      {"coordinates of +-2147483647", SLICER_PATH,
       [](Scene &s) {
         // The values sit at the limit of a signed 32-bit integer, so adding position and size can
         // overflow: far.png would end at 4294967294. near.png ends at exactly 0, just before the
         // image, wide.png starts inside but runs past the right edge, and shrunk.png has a
         // negative size. The layout image is still 40 x 30, so the template's claimed size does
         // not describe it.
         s.write("far.ini",
                 "[Main]\nTemplateWidth=2147483647\nTemplateHeight=2147483647\n[Elements]\n"
                 "far.png=2147483647,2147483647,2147483647,2147483647\n"
                 "near.png=-2147483647,-2147483647,2147483647,2147483647\n"
                 "wide.png=0,0,2147483647,1\n"
                 "shrunk.png=0,0,-2147483647,-2147483647\n");
       },
       {"far.ini", "layout.png", "out"}, 0,
       "WARNING: Element 'far.png' is out of bounds (2147483647 2147483647 2147483647 "
       "2147483647)!\n"
       "WARNING: Failed to process 'near.png'!\n"
       "WARNING: Failed to process 'wide.png'!\n"
       "WARNING: Failed to process 'shrunk.png'!\n",
       "Done!\n\n", "out"},

      // Names that reach outside their directory or into the Perl table.
      {"names with ..", SLICER_PATH,
       [](Scene &s) {
         // In the second name "sub" cancels one "..", and the other still climbs out of out/. The
         // last name merely contains two dots, is no parent reference, and must be processed; its
         // "Processed" line proves that the skipped names do not stop the run.
         s.write("up.ini",
                 "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\n"
                 "../up.png=0,0,4,4\nsub/../../up2.png=0,0,4,4\n..=0,0,4,4\nok..png=0,0,4,4\n");
       },
       {"up.ini", "layout.png", "out"}, 0,
       "WARNING: Element '../up.png' leaves the output directory, skipping!\n"
       "WARNING: Element 'sub/../../up2.png' leaves the output directory, skipping!\n"
       "WARNING: Element '..' leaves the output directory, skipping!\n",
       "Processed ok..png\nDone!\n\n", "out"},
      {"names with ..", REGENERATOR_PATH,
       [](Scene &s) {
         // Seen from pieces/, this name leads to work/layout.png, which Scene has created. The
         // file exists, so the warning comes from the name and not from a failed load.
         s.write("up.ini",
                 "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\n../layout.png=0,0,4,4\n");
         s.make_directory("pieces");
       },
       {"up.ini", "whole.png", "pieces"}, 0,
       "WARNING: Element '../layout.png' leaves the input directory, skipping!\n", "Done!\n\n",
       "whole.png"},
      {"colour name with braces", COLOURIZER_PATH,
       [](Scene &s) {
         // The braces and quotes are meant to close the table's text early and leave a call to
         // unlink() as code. The warning must quote the name unchanged, and the run still ends
         // with status 0.
         s.write("braces.ini", "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\n"
                               "a.png=0,0,1,1\n[Colours]\nx}};unlink(\"f\");{{=1,1,2,2\n");
       },
       {"braces.ini", "layout.png"}, 0,
       "WARNING: Color name 'x}};unlink(\"f\");{{' is not safe in the substitution table, "
       "skipping!\n",
       "\n", ""},
  };
  return cases;
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the ending. An empty ending matches any text, so rows with an empty out_ends put no condition on
// standard output.
bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(BadInput, EachToolReportsItAndWritesOnlyItsOutput) {
  for (const BadInput &c : bad_inputs()) {
    // Several rows share the same description, so the program is needed to tell them apart in a
    // failure.
    SCOPED_TRACE(std::string(c.what) + " for " + c.program);
    // Created anew per row, so files left by one case cannot affect the next.
    Scene scene;
    c.prepare(scene);
    // Taken after prepare() and before the run: earlier it would blame the program for the case's
    // own files, later it would miss what the program wrote.
    const TreeContents before = tree_contents(scene.root.path());
    ProgramResult run = run_program(c.program, c.arguments, scene.work);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    // A failure shows at most the last 300 characters, since a run over 100000 elements can print
    // a line for each. With 1000 characters the excerpt starts at 700; with 300 or fewer it is the
    // whole text.
    EXPECT_TRUE(ends_with(run.out, c.out_ends)) << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
    // The tree is recorded from the root, so the allowed path needs the work/ prefix. An empty
    // output stays empty, as "work/" would name the directory itself.
    const std::string kept = c.output.empty() ? "" : "work/" + c.output;
    EXPECT_EQ(changes_outside(before, tree_contents(scene.root.path()), kept), "");
  }
}

}  // namespace
