// The command-line shell that every layout tool shares, tried on each tool.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_contents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Starts the layout programs with good and bad command lines and compares exit status, standard
// output and standard error with the exact texts expected. One table row per program holds its
// texts and says which options it takes; the parameterized cases run once for each row, while the
// two plain tests loop over the table themselves. The flags choose the expectation: an option that
// a program does not take is expected to be read as a file name. Several cases use an empty
// template, so that the template reader's complaint about [Main] proves that the command line
// itself was accepted.
struct Tool {
  const char *path;
  const char *name;
  // Only the start of the first output line is compared; the rest of that line is free.
  const char *banner_start;
  // Compared byte for byte, so the blanks before some line ends and the closing empty line belong
  // to the expected text.
  const char *usage_and_description;  // with the program name in place
  // True where the second argument is read, so that a missing file is refused before the template
  // is parsed; false where it names the file to write.
  bool image_must_exist;
  // Where this or one of the next three flags is false, the tests expect the option's word to be
  // taken for the layout's file name.
  bool takes_jobs;
  bool takes_compare;
  bool takes_compression;
  bool takes_quiet;
  const char *options;  // what --help and a bad option add after the usage
};

// These are macros and not constants because only adjacent string literals are joined by the
// compiler; each row of the table puts its options paragraph together from them.
#define OPTIONS_HEADING "Options, before the arguments:\n"
#define JOBS_OPTION \
  "  -j N, --jobs N, --jobs=N  work on N pieces at once (0: one job per processor)\n"
#define COMPARE_OPTION \
  "  -C, --compare             leave alone the files that already hold the image\n"
#define COMPRESSION_OPTION \
  "  --compression=LEVEL       zlib's level for PNG files, 0 to 9 (default 6)\n"
#define QUIET_OPTION "  -q, --quiet               print nothing on standard output\n"
// Goes last in a paragraph: its second newline is the empty line that closes the options.
#define END_OPTION \
  "  --                        end the options: every later word is an argument\n\n"

// The rows are filled by position: after the texts come image_must_exist, takes_jobs,
// takes_compare, takes_compression and takes_quiet, in that order. A flag put in the wrong place
// still compiles and quietly changes what the tests expect.
const Tool kTools[] = {
    {SLICER_PATH, "layout-slicer", "Slicer tool by ",
     "Usage: layout-slicer <layout> <image> [outputdir]\n\n"
     "This tool will slice the input image into individual graphic pieces,\n"
     "as specified by the template. Optionally you can specify an output directory.\n"
     "If the directory is not present, it'll be created.\n\n"
     "The tool can cave in PNG (.png) and JPEG (.jpg, .jpeg) formats.\n\n",
     true, true, true, true, true,
     OPTIONS_HEADING JOBS_OPTION COMPARE_OPTION COMPRESSION_OPTION QUIET_OPTION END_OPTION},
    {OUTLINER_PATH, "layout-outliner", "Outliner tool by ",
     "Usage: layout-outliner <layout> <outputimage>\n\n"
     "This tool will create an outline image that shows the slicing guides. \n"
     "You can use this image in your graphics program to check if your drawings\n"
     "fit the proper areas. \n\n",
     false, true, true, true, true,
     OPTIONS_HEADING JOBS_OPTION COMPARE_OPTION COMPRESSION_OPTION QUIET_OPTION END_OPTION},
    {REGENERATOR_PATH, "layout-regenerator", "Regenerator tool by ",
     "Usage: layout-regenerator <layout> <outputimage> [inputdir]\n\n"
     "This tool will combine individual images (ie. previously sliced) into one huge\n"
     "image template as specified by the layout template. Optionally you can specify an\n"
     "input directory. The tool can load in PNG and JPEG formats.\n\n",
     false, true, true, true, true,
     OPTIONS_HEADING JOBS_OPTION COMPARE_OPTION COMPRESSION_OPTION QUIET_OPTION END_OPTION},
    {COLOURIZER_PATH, "layout-colourizer", "Colourizer tool by ",
     "Usage: layout-colourizer <layout> <image>\n\n"
     "This tool will output a Perl substitution array. \n"
     "It should be used to substitute the Gtk Stock colors in various RC files.\n\n",
     true, false, false, false, false, OPTIONS_HEADING END_OPTION},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Tool.
// Without it a failing parameterized test would show the parameter as raw bytes.
void PrintTo(const Tool &tool, std::ostream *out) { *out << tool.name; }

// Banner, usage and description exactly as a tool prints them; with the
// options paragraph where they are asked about.
enum class Options { left_out, shown };
void expect_banner_and_usage(const Tool &tool, const std::string &out,
                             Options options = Options::left_out) {
  const char *options_text = options == Options::shown ? tool.options : "";
  // Searching backwards from position 0 can match only there, which makes this a test for a
  // prefix.
  ASSERT_EQ(out.rfind(tool.banner_start, 0), 0u) << out;
  size_t credit_end = out.find('\n');
  // If there is no newline at all, credit_end is npos and adding 1 wraps to 0; the search then
  // fails again and the ASSERT below catches both cases.
  size_t copyright_end = out.find('\n', credit_end + 1);
  ASSERT_NE(copyright_end, std::string::npos) << out;
  EXPECT_NE(out.substr(credit_end + 1, copyright_end - credit_end).find("Copyright"),
            std::string::npos)
      << out;
  // Equality up to the end of the output also rules out extra text after the usage.
  EXPECT_EQ(out.substr(copyright_end + 1),
            std::string("\n") + tool.usage_and_description + options_text + "\n");
}

// A run refused for too few arguments: banner and usage, the message, 128.
void expect_too_few_arguments(const Tool &tool, const ProgramResult &run) {
  EXPECT_EQ(run.status, 128);
  EXPECT_EQ(run.err, "Not enough arguments given!\n");
  expect_banner_and_usage(tool, run.out);
}

class FrontEnd : public testing::TestWithParam<Tool> {};

TEST_P(FrontEnd, TooFewArgumentsPrintBannerAndUsage) {
  const Tool &tool = GetParam();
  TempDir dir;
  std::string layout = dir.write("layout.ini", "");
  // The single argument names a file that exists, so this refusal comes from the number of
  // arguments and not from a failed lookup.
  for (const auto &arguments : {std::vector<std::string>{}, std::vector<std::string>{layout}}) {
    expect_too_few_arguments(tool, run_program(tool.path, arguments, dir.path()));
  }
}

TEST_P(FrontEnd, ProgramNameIsTheBaseNameAsStarted) {
  const Tool &tool = GetParam();
  TempDir dir;
  std::string directory = std::filesystem::path(tool.path).parent_path();
  // Runs in the tool's own directory, where the relative "./" name refers to the same program.
  for (const std::string &argv0 : {std::string(tool.path), "./" + std::string(tool.name)}) {
    SCOPED_TRACE(argv0);
    ProgramResult run = run_program(tool.path, {}, directory, argv0);
    EXPECT_NE(run.out.find(std::string("Usage: ") + tool.name + " <layout>"), std::string::npos)
        << run.out;
  }
  // Nothing needs to exist at this path: tool.path is what gets started, and the last argument is
  // just the name the program sees as its own. The usage must follow that name and not the file's.
  ProgramResult renamed = run_program(tool.path, {}, dir.path(), "/opt/bin/my-tool");
  EXPECT_NE(renamed.out.find("Usage: my-tool <layout>"), std::string::npos) << renamed.out;
}

TEST_P(FrontEnd, MissingInputsAreReportedOneAtATime) {
  const Tool &tool = GetParam();
  TempDir dir;
  std::string layout = dir.write("layout.ini", "");
  // Both files are missing in each case, yet only the template may be reported. The empty name
  // leaves two blanks in a row in its message.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"missing.ini", "missing.png"}, "ERROR: missing.ini not found!\n"},
      {{"", "missing.png"}, "ERROR:  not found!\n"},
  };
  for (const auto &c : cases) {
    ProgramResult run = run_program(tool.path, c.arguments, dir.path());
    EXPECT_EQ(run.status, 128);
    EXPECT_EQ(run.err, c.err);
    // The output is the final empty line alone: a missing file, unlike a missing argument, brings
    // no banner or usage.
    EXPECT_EQ(run.out, "\n");
  }
  // Now the template exists, so the check moves on to the second argument.
  ProgramResult run = run_program(tool.path, {"layout.ini", "missing.png"}, dir.path());
  if (tool.image_must_exist) {
    EXPECT_EQ(run.status, 128);
    EXPECT_EQ(run.err, "ERROR: missing.png not found!\n");
    EXPECT_EQ(run.out, "\n");
  } else {
    // The second argument is written, not read: the template reader comes next.
    EXPECT_EQ(run.err, "ERROR: [Main] group not present, invalid template file!\n");
  }
}

TEST_P(FrontEnd, ADirectoryAsTemplatePassesToTheReader) {
  const Tool &tool = GetParam();
  TempDir dir;
  dir.write("image.png", "");
  // "." exists and so passes the check for missing files; image.png exists too, so that tools
  // which read an image get as far as the reader.
  ProgramResult run = run_program(tool.path, {".", "image.png"}, dir.path());
  EXPECT_EQ(run.status, 128);
  EXPECT_EQ(run.err, "ERROR: Failed to load and parse template file!\n");
  EXPECT_EQ(run.out, "");  // ended inside the reader: no final empty line
}

TEST_P(FrontEnd, HelpAndVersion) {
  const Tool &tool = GetParam();
  TempDir dir;
  for (const char *option : {"--help", "-h"}) {
    ProgramResult run = run_program(tool.path, {option}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Asking for help must show the options paragraph, which a run with too few arguments leaves
    // out.
    expect_banner_and_usage(tool, run.out, Options::shown);
  }
  ProgramResult run = run_program(tool.path, {"--version"}, dir.path());
  EXPECT_EQ(run.status, 0);
  // The version line is followed by the same final empty line that other runs print.
  EXPECT_EQ(run.out, std::string(tool.name) + " " + PROJECT_VERSION + "\n\n");
}

TEST_P(FrontEnd, JobsOptionsComeBeforeTheArguments) {
  const Tool &tool = GetParam();
  TempDir dir;
  dir.write("layout.ini", "");
  dir.write("image.png", "");
  // The empty layout.ini has no [Main] group. This message therefore shows that the options were
  // consumed and that the two words after them were taken as template and image.
  const std::string past_the_front_end =
      "ERROR: [Main] group not present, invalid template file!\n";
  // Covers the value as a word of its own, after "=" and attached to -j, as well as zero, leading
  // zeros and a repeated option.
  const std::vector<std::string> accepted[] = {
      {"-j", "2"},   {"--jobs", "3"},         {"--jobs=4"}, {"-j5"}, {"-j", "0"},
      {"-j", "007"}, {"-j", "1", "--jobs=8"},
  };
  for (const auto &options : accepted) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"layout.ini", "image.png"});
    // arguments[1] exists even for a single-word option such as "--jobs=4", since two file names
    // have just been appended; there it is "layout.ini".
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    ProgramResult run = run_program(tool.path, arguments, dir.path());
    if (tool.takes_jobs) {
      EXPECT_EQ(run.status, 128);
      EXPECT_EQ(run.err, past_the_front_end);
      EXPECT_EQ(run.out, "");
    } else {
      // The colourizer does not take it: there it is a file name.
      EXPECT_EQ(run.status, 128);
      // The first word stands where the layout is expected, and no file of that name exists.
      EXPECT_EQ(run.err, "ERROR: " + options[0] + " not found!\n");
    }
  }
  if (!tool.takes_jobs) return;

  // --help still works behind another option and its value.
  ProgramResult help = run_program(tool.path, {"-j", "4", "--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  expect_banner_and_usage(tool, help.out, Options::shown);
  // --jobs=4 must not count as an argument: with it there are two words, but only one argument.
  expect_too_few_arguments(tool, run_program(tool.path, {"--jobs=4", "layout.ini"}, dir.path()));
}

TEST_P(FrontEnd, CompareAndTheEndOfTheOptions) {
  const Tool &tool = GetParam();
  TempDir dir;
  // Templates whose names look like options, and an image.
  for (const char *name : {"-jx.ini", "--jobs=1", "-C", "--help"}) dir.write(name, "");
  dir.write("image.png", "");
  const std::string past_the_front_end =
      "ERROR: [Main] group not present, invalid template file!\n";
  const struct {
    std::vector<std::string> arguments;
    // Set where the words before "--" use that option; a tool without it would take the word for a
    // file name, so the loop skips the case.
    bool needs_jobs, needs_compare;
  } accepted[] = {
      {{"--", "-jx.ini", "image.png"}, false, false},
      {{"--", "--jobs=1", "image.png"}, false, false},
      {{"--", "-C", "image.png"}, false, false},
      {{"-j", "2", "--", "--jobs=1", "image.png"}, true, false},
      {{"-C", "--", "-jx.ini", "image.png"}, false, true},
      {{"--compare", "-j3", "--", "-jx.ini", "image.png"}, true, true},
      {{"-C", "-C", "--", "-C", "image.png"}, false, true},
  };
  for (const auto &c : accepted) {
    if ((c.needs_jobs && !tool.takes_jobs) || (c.needs_compare && !tool.takes_compare)) continue;
    // Indexing up to 2 is within bounds because each row has at least three words.
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1] + " " + c.arguments[2]);
    ProgramResult run = run_program(tool.path, c.arguments, dir.path());
    EXPECT_EQ(run.status, 128);
    EXPECT_EQ(run.err, past_the_front_end);
    EXPECT_EQ(run.out, "");
  }
  // Where the tool does not take it, -C is a file name.
  if (!tool.takes_compare) {
    // A file named -C was written above, so this run gets past the lookup and ends in the reader,
    // not with "not found".
    ProgramResult run = run_program(tool.path, {"-C", "image.png"}, dir.path());
    EXPECT_EQ(run.status, 128);
    EXPECT_EQ(run.err, past_the_front_end);
  }
  // After "--" even --help is an argument, and one is not enough.
  expect_too_few_arguments(tool, run_program(tool.path, {"--", "--help"}, dir.path()));
}

// With -q a run prints nothing on standard output and is otherwise the run
// without it: the same messages on standard error, status and files.
TEST_P(FrontEnd, QuietRunsPrintNothingOnStandardOutput) {
  const Tool &tool = GetParam();
  TempDir dir;
  // The image is 8 pixels square, and beyond.png starts at 6 and is 4 wide, so it would end at 10:
  // this provokes a warning, which -q must not suppress. The [Colours] entry is there besides the
  // pieces because all tools share this template.
  dir.write("layout.ini",
            "[Main]\nTemplateWidth=8\nTemplateHeight=8\n[Elements]\na.png=0,0,4,4\n"
            "beyond.png=6,6,4,4\n[Colours]\nc=2,2,2,2\n");
  save_png(noisy_image(8, 8, true).get(), dir.file("layout.png"));
  // Tools that read the image get the one just saved; the others get a name they may write to.
  const std::string output = tool.image_must_exist ? "layout.png" : "made.png";
  // In a folder of its own, which receives the pieces or the image.
  auto run = [&](const std::vector<std::string> &options, const std::string &folder) {
    std::vector<std::string> arguments = options;
    // Paths are relative to the new folder, so both runs get the same words apart from the option,
    // and their messages can be compared as they are.
    arguments.insert(
        arguments.end(),
        {"../layout.ini", tool.image_must_exist ? "../layout.png" : "made.png", "pieces"});
    // Has to come before the run, which uses the folder as its working directory.
    std::filesystem::create_directory(dir.file(folder));
    return run_program(tool.path, arguments, dir.file(folder));
  };
  const struct {
    const char *what;
    std::vector<std::string> arguments;
  } runs[] = {{"a plain run", {"layout.ini", output, "pieces"}},
              {"too few arguments", {"layout.ini"}},
              {"a missing template", {"missing.ini", output}}};
  for (const auto &r : runs) {
    SCOPED_TRACE(r.what);
    ProgramResult plain = run_program(tool.path, r.arguments, dir.path());
    std::vector<std::string> with_option = r.arguments;
    // Options are recognized only before the arguments, hence the insertion at the front.
    with_option.insert(with_option.begin(), "-q");
    ProgramResult quiet = run_program(tool.path, with_option, dir.path());
    if (!tool.takes_quiet) {
      // Where the tool does not take it, -q is a file name.
      EXPECT_EQ(quiet.status, 128);
      // Even the shortest case now has two words, -q and layout.ini, so the complaint is about the
      // file and not about too few arguments.
      EXPECT_EQ(quiet.err.rfind("ERROR: -q not found!\n", 0), 0u) << quiet.err;
      continue;
    }
    // Shows that there was output to silence; otherwise the next check would prove nothing.
    EXPECT_NE(plain.out, "");
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, plain.err);
    EXPECT_EQ(quiet.status, plain.status);
  }
  if (!tool.takes_quiet) return;

  // The files are those of a run without the option, warnings and all.
  ProgramResult plain = run({}, "plain");
  ProgramResult quiet = run({"--quiet"}, "quiet");
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, plain.err);
  // Makes sure that the messages compared above really contained a warning.
  EXPECT_NE(plain.err.find("WARNING: Element 'beyond.png' is out of bounds"), std::string::npos)
      << plain.err;
  EXPECT_EQ(quiet.status, plain.status);
  const TreeContents written = tree_contents(dir.file("plain"));
  // Two empty trees would also be equal, so the plain run must have written something.
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(tree_contents(dir.file("quiet")), written);
}

// image.png is never created and some cases have too few arguments, yet only the job count is
// reported: options are checked before the arguments are counted or looked up.
TEST(FrontEndJobs, BadJobCountsAreRefusedWithTheUsage) {
  TempDir dir;
  dir.write("layout.ini", "");
  // 2147483648 is 2^31, one more than a signed 32-bit integer holds. A bare --jobs takes the next
  // word as its value, even "layout.ini"; only when no word follows does the message say that a
  // number is needed. A valid count does not excuse a bad one after it.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"-j", "x", "layout.ini", "image.png"}, "Invalid number of jobs 'x'!\n"},
      {{"-j", "-1", "layout.ini", "image.png"}, "Invalid number of jobs '-1'!\n"},
      {{"-j", "+2", "layout.ini", "image.png"}, "Invalid number of jobs '+2'!\n"},
      {{"-j", "", "layout.ini", "image.png"}, "Invalid number of jobs ''!\n"},
      {{"-j", "4x", "layout.ini", "image.png"}, "Invalid number of jobs '4x'!\n"},
      {{"-j", " 4", "layout.ini", "image.png"}, "Invalid number of jobs ' 4'!\n"},
      {{"-j", "2147483648", "layout.ini", "image.png"}, "Invalid number of jobs '2147483648'!\n"},
      {{"-jx", "layout.ini", "image.png"}, "Invalid number of jobs 'x'!\n"},
      {{"--jobs=", "layout.ini", "image.png"}, "Invalid number of jobs ''!\n"},
      {{"--jobs", "layout.ini", "image.png"}, "Invalid number of jobs 'layout.ini'!\n"},
      {{"-j", "2", "--jobs=two", "layout.ini"}, "Invalid number of jobs 'two'!\n"},
      {{"-j"}, "Option -j needs a number of jobs!\n"},
      {{"--jobs"}, "Option --jobs needs a number of jobs!\n"},
  };
  for (const Tool &tool : kTools) {
    if (!tool.takes_jobs) continue;
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(tool.name) + ": " + c.err);
      ProgramResult run = run_program(tool.path, c.arguments, dir.path());
      EXPECT_EQ(run.status, 128);
      EXPECT_EQ(run.err, c.err);
      // Unlike a run with too few arguments, a bad option shows the options paragraph too.
      expect_banner_and_usage(tool, run.out, Options::shown);
    }
  }
}

TEST(FrontEndCompression, LevelsFrom0To9ComeBeforeTheArguments) {
  TempDir dir;
  dir.write("layout.ini", "");
  dir.write("image.png", "");
  // Both ends of the range are accepted, and the level may be repeated among other options; 10 is
  // the first value refused above it.
  const struct {
    std::vector<std::string> arguments;
    std::string err;  // empty: accepted, the template reader comes next
  } cases[] = {
      {{"--compression=0", "layout.ini", "image.png"}, ""},
      {{"--compression", "9", "layout.ini", "image.png"}, ""},
      {{"--compression=1", "-j", "2", "-C", "--compression=5", "layout.ini", "image.png"}, ""},
      {{"--compression=10", "layout.ini", "image.png"}, "Invalid compression level '10'!\n"},
      {{"--compression=", "layout.ini", "image.png"}, "Invalid compression level ''!\n"},
      {{"--compression=-1", "layout.ini", "image.png"}, "Invalid compression level '-1'!\n"},
      {{"--compression=6x", "layout.ini", "image.png"}, "Invalid compression level '6x'!\n"},
      {{"--compression", "layout.ini", "image.png"}, "Invalid compression level 'layout.ini'!\n"},
      {{"--compression"}, "Option --compression needs a compression level!\n"},
  };
  for (const Tool &tool : kTools) {
    for (const auto &c : cases) {
      // For a tool without the option, a lone --compression is a single argument and would be
      // refused as too few, not as a missing file.
      if (!tool.takes_compression && c.arguments.size() < 2) continue;
      SCOPED_TRACE(std::string(tool.name) + ": " + c.arguments[0] + " " + c.arguments.back());
      ProgramResult run = run_program(tool.path, c.arguments, dir.path());
      // Accepted levels end with 128 as well, because the empty template is refused later; only
      // the message tells the cases apart.
      EXPECT_EQ(run.status, 128);
      if (!tool.takes_compression) {
        // There it is a file name.
        EXPECT_EQ(run.err, "ERROR: " + c.arguments[0] + " not found!\n");
      } else if (c.err.empty()) {
        EXPECT_EQ(run.err, "ERROR: [Main] group not present, invalid template file!\n");
        EXPECT_EQ(run.out, "");
      } else {
        EXPECT_EQ(run.err, c.err);
        expect_banner_and_usage(tool, run.out, Options::shown);
      }
    }
  }
}

// Runs each FrontEnd case once for each row of the table and names the run after the tool, as in
// LayoutTools/FrontEnd.HelpAndVersion/slicer.
INSTANTIATE_TEST_SUITE_P(LayoutTools, FrontEnd, testing::ValuesIn(kTools),
                         [](const testing::TestParamInfo<Tool> &info) {
                           std::string name = info.param.name;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the part up to the hyphen is dropped: in "layout-slicer" it
                           // is at 6, and the text from 7 on is "slicer". The results must differ
                           // between tools, since duplicate names are refused.
                           return name.substr(name.find('-') + 1);
                         });

}  // namespace
