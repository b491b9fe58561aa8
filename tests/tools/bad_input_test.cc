// The layout tools given broken, hostile or outsized input: each run ends
// with the tool's own message and status, and writes nothing but its output.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/template_texts.h"
#include "tests/support/tree_contents.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Programs run in work/, one level below the watched root, so that a file
// written one level up is still seen.
struct Scene {
  TempDir root;
  std::string work = root.file("work");

  Scene() {
    g_mkdir(work.c_str(), 0755);
    write("layout.ini",
          "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\n"
          "a.png=0,0,10,10\nb.jpg=10,10,20,20\n[Colours]\nc=1,1,2,2\n");
    save_png(make_image(40, 30, true,
                        [](int x, int y) { return Rgba{guint8(x * 6), guint8(y * 8), 77, 255}; })
                 .get(),
             file("layout.png"));
  }
  std::string file(const std::string &name) const { return work + "/" + name; }
  void make_directory(const std::string &name) const { g_mkdir(file(name).c_str(), 0755); }
  void write(const std::string &name, const std::string &bytes) const {
    root.write("work/" + name, bytes);
  }
};

// A well-formed PNG header that claims 100000 × 100000 RGBA pixels (40 GB)
// in front of a few bytes of image data.
std::string png_claiming_huge_size() {
  const std::string size{'\x00', '\x01', '\x86', '\xA0'};  // 100000
  const std::string header = size + size + std::string{8, 6, 0, 0, 0};
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header) + png_chunk("IDAT", "x") +
         png_chunk("IEND", "");
}

// The example layout's first half, the way an interrupted copy leaves it.
std::string half_of(const std::string &bytes) { return bytes.substr(0, bytes.size() / 2); }

std::string jpeg_of_layout(const Scene &scene) {
  return jpeg_bytes(load_image(scene.file("layout.png")).get());
}

std::string many_elements(int count) {
  std::string text = "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\n";
  for (int i = 0; i < count; i++)
    text += "e" + std::to_string(i) + ".png=" + std::to_string(i % 39) + "," +
            std::to_string(i % 29) + ",1,1\n";
  return text;
}

const char kSummary[] =
    "Template width:     40\nTemplate height:    30\nNumber of elements: 2\nNumber of colours:  1\n\n";

// A broken file or a directory given to the tools in the place of one of
// their arguments.
enum class Place { template_file, layout_image, output_image };

struct BadArgument {
  const char *what;
  Place place;
  const char *name;  // of the file or directory
  std::function<void(Scene &, const char *name)> make;
  const char *err;  // what the tool says of it
};

void make_directory(Scene &scene, const char *name) { scene.make_directory(name); }

const std::vector<BadArgument> &bad_arguments() {
  const char *load_error = "ERROR: Failed to load image file!\n";
  static const std::vector<BadArgument> arguments = {
      {"empty template", Place::template_file, "empty.ini",
       [](Scene &s, const char *name) { s.write(name, ""); },
       "ERROR: [Main] group not present, invalid template file!\n"},
      {"binary template", Place::template_file, "junk.ini",
       [](Scene &s, const char *name) {
         s.write(name, std::string("\x00\xFF\xFE[Main\n\x01\x02", 10));
       },
       "ERROR: Failed to load and parse template file!\n"},
      {"directory as template", Place::template_file, "d", make_directory,
       "ERROR: Failed to load and parse template file!\n"},
      {"empty image", Place::layout_image, "empty.png",
       [](Scene &s, const char *name) { s.write(name, ""); }, load_error},
      {"truncated PNG", Place::layout_image, "half.png",
       [](Scene &s, const char *name) { s.write(name, half_of(read_file(s.file("layout.png")))); },
       load_error},
      {"truncated JPEG", Place::layout_image, "half.jpg",
       [](Scene &s, const char *name) { s.write(name, half_of(jpeg_of_layout(s))); }, load_error},
      {"PNG claiming 100000 x 100000", Place::layout_image, "huge.png",
       [](Scene &s, const char *name) { s.write(name, png_claiming_huge_size()); }, load_error},
      {"text named .png", Place::layout_image, "text.png",
       [](Scene &s, const char *name) { s.write(name, "not an image\n"); }, load_error},
      {"directory as image", Place::layout_image, "d", make_directory, load_error},
      {"directory as output image", Place::output_image, "d", make_directory,
       "ERROR: Failed to save image file!\n"},
  };
  return arguments;
}

// Each tool with the arguments of a good run and what it shows up to the
// point where a bad argument stops it.
struct Tool {
  const char *program;
  std::vector<std::string> arguments;  // the template, the second argument, the directory
  Place second;                        // what the second argument is
  const char *made_directory;          // the output directory made before the template is read
  bool prints_summary;
  std::string before_save;  // warnings of the run before a failed save
};

const Tool kTools[] = {
    {SLICER_PATH, {"layout.ini", "layout.png", "out"}, Place::layout_image, "out", true, ""},
    {OUTLINER_PATH, {"layout.ini", "guide.png"}, Place::output_image, nullptr, true, ""},
    {REGENERATOR_PATH,
     {"layout.ini", "whole.png", "."},
     Place::output_image,
     nullptr,
     true,
     "WARNING: Element file name 'a.png' not found, using PINK!\n"
     "WARNING: Element file name 'b.jpg' not found, using PINK!\n"},
    {COLOURIZER_PATH, {"layout.ini", "layout.png"}, Place::layout_image, nullptr, false, ""},
};

struct BadInput {
  std::string what;
  const char *program;
  std::function<void(Scene &)> prepare;
  std::vector<std::string> arguments;
  int status;
  std::string err;          // all of standard error
  std::string out_ends;     // how standard output ends
  std::string output;       // the one path the run may write, if any
  bool out_is_all = false;  // `out_ends` is all of standard output
};

// Every bad argument given to every tool that takes an argument of its kind.
std::vector<BadInput> bad_arguments_for_each_tool() {
  std::vector<BadInput> cases;
  for (const BadArgument &bad : bad_arguments())
    for (const Tool &tool : kTools) {
      if (bad.place != Place::template_file && bad.place != tool.second) continue;
      BadInput c{bad.what,
                 tool.program,
                 [&bad](Scene &s) { bad.make(s, bad.name); },
                 tool.arguments,
                 128,
                 bad.err,
                 "",
                 tool.made_directory ? tool.made_directory : ""};
      const std::string made = tool.made_directory
                                   ? std::string("Creating directory ") + tool.made_directory + "\n"
                                   : "";
      switch (bad.place) {
        case Place::template_file:
          // The template is read first: nothing else is printed.
          c.arguments[0] = bad.name;
          c.out_ends = made;
          c.out_is_all = true;
          break;
        case Place::layout_image:
          c.arguments[1] = bad.name;
          c.out_ends = made + (tool.prints_summary ? kSummary : "") + "\n";
          c.out_is_all = true;
          break;
        case Place::output_image:
          c.arguments[1] = bad.name;
          c.err = tool.before_save + bad.err;
          c.out_ends =
              std::string("Saving a '") + bad.name + "' image, this might take a while...\n\n";
          c.output = "";
          break;
      }
      cases.push_back(c);
    }
  return cases;
}

// Inputs that only one tool reads, or that each tool meets in its own way.
const std::vector<BadInput> &inputs_of_one_tool() {
  static const std::vector<BadInput> cases = {
      // Broken element files: each is refused on its own and the run goes on.
      {"broken element files",
       REGENERATOR_PATH,
       [](Scene &s) {
         s.make_directory("pieces");
         s.write("pieces/a.png", png_claiming_huge_size());
         s.write("pieces/b.jpg", half_of(jpeg_of_layout(s)));
       },
       {"layout.ini", "whole.png", "pieces"},
       0,
       "WARNING: Failed to load element image 'a.png', ignoring!\n"
       "WARNING: Failed to load element image 'b.jpg', ignoring!\n",
       "Done!\n\n",
       "whole.png"},
      {"text and empty element files",
       REGENERATOR_PATH,
       [](Scene &s) {
         s.make_directory("pieces");
         s.write("pieces/a.png", "not an image\n");
         s.write("pieces/b.jpg", "");
       },
       {"layout.ini", "whole.png", "pieces"},
       0,
       "WARNING: Failed to load element image 'a.png', ignoring!\n"
       "WARNING: Failed to load element image 'b.jpg', ignoring!\n",
       "Done!\n\n",
       "whole.png"},
      {"file as output directory",
       SLICER_PATH,
       [](Scene &s) { s.write("f", "kept\n"); },
       {"layout.ini", "layout.png", "f"},
       128,
       "WARNING: Failed to save 'a.png'!\nWARNING: Failed to save 'b.jpg'!\n",
       "Done!\n\n",
       ""},

      // Outsized templates and coordinates at the ends of the 32-bit range.
      // A canvas of more pixels than any layout tool reads back (2^28) is
      // refused at once, without its gigabytes being allocated.
      {"template of 30000 x 30000",
       OUTLINER_PATH,
       [](Scene &s) { s.write("huge.ini", one_element_template(30000, 30000)); },
       {"huge.ini", "guide.png"},
       128,
       "ERROR: Failed to allocate memory for new image (30000 x 30000)!\n",
       template_summary(30000, 30000, 1),
       "",
       true},
      {"template one row beyond 16384 x 16384",
       REGENERATOR_PATH,
       [](Scene &s) { s.write("huge.ini", one_element_template(16384, 16385)); },
       {"huge.ini", "whole.png", "."},
       128,
       "ERROR: Failed to allocate memory for new image (16384 x 16385)!\n",
       template_summary(16384, 16385, 1),
       "",
       true},
      {"100000 elements",
       OUTLINER_PATH,
       [](Scene &s) { s.write("many.ini", many_elements(100000)); },
       {"many.ini", "guide.png"},
       0,
       "",
       "Outlined e99999.png\n\nSaving a 'guide.png' image, this might take a while...\nDone!\n\n",
       "guide.png"},
      {"100000 elements",
       COLOURIZER_PATH,
       [](Scene &s) { s.write("many.ini", many_elements(100000)); },
       {"many.ini", "layout.png"},
       0,
       "",
       "\n",
       ""},
      {"coordinates of +-2147483647",
       SLICER_PATH,
       [](Scene &s) {
         s.write("far.ini",
                 "[Main]\nTemplateWidth=2147483647\nTemplateHeight=2147483647\n[Elements]\n"
                 "far.png=2147483647,2147483647,2147483647,2147483647\n"
                 "near.png=-2147483647,-2147483647,2147483647,2147483647\n"
                 "wide.png=0,0,2147483647,1\n"
                 "shrunk.png=0,0,-2147483647,-2147483647\n");
       },
       {"far.ini", "layout.png", "out"},
       0,
       "WARNING: Element 'far.png' is out of bounds (2147483647 2147483647 2147483647 "
       "2147483647)!\n"
       "WARNING: Failed to process 'near.png'!\n"
       "WARNING: Failed to process 'wide.png'!\n"
       "WARNING: Failed to process 'shrunk.png'!\n",
       "Done!\n\n",
       "out"},

      // Names that reach outside their directory or into the Perl table.
      {"names with ..",
       SLICER_PATH,
       [](Scene &s) {
         s.write("up.ini",
                 "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\n"
                 "../up.png=0,0,4,4\nsub/../../up2.png=0,0,4,4\n..=0,0,4,4\nok..png=0,0,4,4\n");
       },
       {"up.ini", "layout.png", "out"},
       0,
       "WARNING: Element '../up.png' leaves the output directory, skipping!\n"
       "WARNING: Element 'sub/../../up2.png' leaves the output directory, skipping!\n"
       "WARNING: Element '..' leaves the output directory, skipping!\n",
       "Processed ok..png\nDone!\n\n",
       "out"},
      {"names with ..",
       REGENERATOR_PATH,
       [](Scene &s) {
         s.write(
             "up.ini",
             "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\n../layout.png=0,0,4,4\n");
         s.make_directory("pieces");
       },
       {"up.ini", "whole.png", "pieces"},
       0,
       "WARNING: Element '../layout.png' leaves the input directory, skipping!\n",
       "Done!\n\n",
       "whole.png"},
      {"colour name with braces",
       COLOURIZER_PATH,
       [](Scene &s) {
         s.write("braces.ini",
                 "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\n"
                 "a.png=0,0,1,1\n[Colours]\nx}};unlink(\"f\");{{=1,1,2,2\n");
       },
       {"braces.ini", "layout.png"},
       0,
       "WARNING: Color name 'x}};unlink(\"f\");{{' is not safe in the substitution table, "
       "skipping!\n",
       "\n",
       ""},
  };
  return cases;
}

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void expect_reported(const BadInput &c) {
  SCOPED_TRACE(c.what + " (" + c.program + ")");
  Scene scene;
  c.prepare(scene);
  const TreeContents before = tree_contents(scene.root.path());
  ProgramResult run = run_program(c.program, c.arguments, scene.work);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err);
  if (c.out_is_all)
    EXPECT_EQ(run.out, c.out_ends);
  else
    EXPECT_TRUE(ends_with(run.out, c.out_ends))
        << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
  const std::string kept = c.output.empty() ? "" : "work/" + c.output;
  EXPECT_EQ(changes_outside(before, tree_contents(scene.root.path()), kept), "");
}

TEST(BadInput, EachToolReportsItAndWritesOnlyItsOutput) {
  const std::vector<BadInput> generated = bad_arguments_for_each_tool();
  ASSERT_FALSE(generated.empty());
  for (const BadInput &c : generated) expect_reported(c);
  for (const BadInput &c : inputs_of_one_tool()) expect_reported(c);
}

}  // namespace
