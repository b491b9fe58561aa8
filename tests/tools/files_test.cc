// How the layout tools treat the files around them: pieces stay beneath
// their directory whatever symlinks it holds, the output image is written
// where the user pointed, replaced files keep what makes them theirs, and
// unchanged pieces are not touched.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_contents.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// When the limit given as its first argument runs out, timeout ends the tool and exits with status
// 124, so the caller's check of the status fails and the test program goes on.
const char kTimeout[] = "/usr/bin/timeout";  // a tool that hangs fails its case instead

// Every pixel of the 40 × 30 layout depends on `shade`, so that layouts of
// two shades differ in every piece.
Rgba layout_pixel(int x, int y, int shade) {
  // At shades 0 and 1 nothing wraps in a guint8: the largest red is 39 * 6 + 1 = 235 and the
  // largest green 29 * 8 = 232. Green ignores the shade, so a change of shade shows in red and
  // blue: pixel (0, 0) goes from 0,0,77 to 1,0,78.
  return {guint8(x * 6 + shade), guint8(y * 8), guint8(77 + shade), 255};
}

// A scratch directory with layout.ini, layout.png at shade 0 and an empty out/, from which the
// slicer is run. The directory is removed together with the object, so paths from file() are of
// use only while the Scene lives.
struct Scene {
  TempDir dir;

  explicit Scene(const std::string &elements) {
    // The caller's text ends the file, so it may go on with further groups after its elements, as
    // the broken pipe test does with [Colours].
    dir.write("layout.ini", "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\n" + elements);
    paint(0);
    fs::create_directory(dir.file("out"));
  }
  // Overwrites layout.png alone. Pieces from an earlier slice() stay as they were, which lets a
  // test paint a new shade and then see what the next run does to the old pieces.
  void paint(int shade) const {
    save_png(
        make_image(40, 30, true, [shade](int x, int y) { return layout_pixel(x, y, shade); }).get(),
        dir.file("layout.png"));
  }
  std::string file(const std::string &name) const { return dir.file(name); }
  ProgramResult slice(const std::string &outputdir = "out",
                      const std::vector<std::string> &options = {}) const {
    std::vector<std::string> arguments = options;
    // Options go ahead of the three positional arguments. The names are relative because the
    // slicer runs inside the scratch directory.
    arguments.insert(arguments.end(), {"layout.ini", "layout.png", outputdir});
    return run_program(SLICER_PATH, arguments, dir.path());
  }
};

// What identifies a file and what a rewrite could change about it.
struct FileId {
  dev_t device;
  ino_t inode;
  long long mtime_ns;
  mode_t mode;
  uid_t owner;
  gid_t group;
  nlink_t links;
};

FileId file_id(const std::string &path) {
  struct stat status;
  // lstat looks at a symlink itself and not at its target. A missing file throws, so that two
  // absent files cannot pass for the same one.
  if (lstat(path.c_str(), &status) != 0) throw std::runtime_error("no file " + path);
  // The modification time becomes one count of nanoseconds, so that two writes within the same
  // second can still be told apart.
  return {
      status.st_dev,  status.st_ino, status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec,
      status.st_mode, status.st_uid, status.st_gid,
      status.st_nlink};
}

// A file replaced by a rename gets another inode, and one written in place gets a new mtime, so
// comparing both notices either way of saving. Mode, owner and link count are left out; tests that
// care compare those themselves.
bool same_file(const FileId &a, const FileId &b) {
  return a.device == b.device && a.inode == b.inode && a.mtime_ns == b.mtime_ns;
}

// The piece at `path` is the 10 × 10 area at (x, y) of the layout of `shade`.
void expect_piece(const std::string &path, int x, int y, int shade) {
  // The comparison is exact, so this suits PNG pieces and not JPEG ones, whose pixels the
  // compression changes. A failed ASSERT here leaves this helper but not the calling test; the
  // trace names the piece.
  SCOPED_TRACE(path);
  PixbufPtr piece = load_image(path);
  ASSERT_EQ(gdk_pixbuf_get_width(piece.get()), 10);
  for (int py = 0; py < 10; py++)
    for (int px = 0; px < 10; px++)
      ASSERT_EQ(pixel_at(piece.get(), px, py), layout_pixel(x + px, y + py, shade));
}

// Entries whose names the save path uses for its hidden files.
std::string leftovers(const std::string &root) {
  // The paths are joined without a separator, since callers compare the result with the empty
  // string and print it on failure. The iterator does not descend through symlinks to directories,
  // so links in the tree cannot lead it elsewhere or round in circles.
  std::string found;
  for (const auto &entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string().rfind(".layout-", 0) == 0) found += entry.path().string();
  return found;
}

// The user and group that own the links of another user: nobody.
constexpr uid_t kOtherUser = 65534;

// Whether the test may make links that another user owns (lchown, as root).
bool can_give_links_away() { return geteuid() == 0; }

// Symlinks of the user's own (the test's) are followed wherever they lead;
// those of another user only while they stay inside.
TEST(Files, SymlinksInTheOutputDirectoryAreFollowedUnlessAnotherUsersLeadOut) {
  // The text starts with the quote that closes the element's name, because each warning is put
  // together as "WARNING: Element 'name" plus this.
  const std::string kLeadsOut =
      "' leads out of the output directory through a symlink of "
      "another user, skipping!\n";
  // One element and the symlink it meets on its way. The link is either the piece's own name or a
  // directory in front of it, as "alias" is for alias/y.png. The order of the table is also the
  // order of the elements and of the expected messages.
  struct LinkCase {
    const char *element;
    const char *link;     // made in out/
    const char *target;   // where it points; "@" stands for the scratch directory
    bool others;          // owned by another user
    const char *written;  // where the piece must land, or null when refused
    std::string warning;  // of a refused one
  };
  // The targets cover relative and absolute paths, detours through "..", doubled slashes and "."
  // parts. loop.png points at itself, so it cannot be resolved by anyone: it is an ordinary failed
  // save and not a link that leads out.
  const LinkCase all_cases[] = {
      {"link.png", "link.png", "real/target.png", false, "out/real/target.png", ""},
      {"fresh.png", "fresh.png", "real/made.png", false, "out/real/made.png", ""},
      {"alias/y.png", "alias", "real", false, "out/real/y.png", ""},
      {"up.png", "up.png", "real/../real/up-target.png", false, "out/real/up-target.png", ""},
      {"escape.png", "escape.png", "../outside/victim.png", false, "outside/victim.png", ""},
      {"sub/x.png", "sub", "../outside", false, "outside/x.png", ""},
      {"abs.png", "abs.png", "@/outside/abs.png", false, "outside/abs.png", ""},
      {"abs-in.png", "abs-in.png", "@/out/real/abs-target.png", false, "out/real/abs-target.png",
       ""},
      {"abs-dir/z.png", "abs-dir", "@/out//./real", false, "out/real/z.png", ""},
      {"abs-up.png", "abs-up.png", "@/out/../outside/abs-up.png", false, "outside/abs-up.png", ""},
      {"loop.png", "loop.png", "loop.png", false, nullptr, "WARNING: Failed to save 'loop.png'!\n"},
      {"theirs-in.png", "theirs-in.png", "real/theirs-target.png", true,
       "out/real/theirs-target.png", ""},
      {"theirs-abs-in.png", "theirs-abs-in.png", "@/out/real/theirs-abs.png", true,
       "out/real/theirs-abs.png", ""},
      {"theirs.png", "theirs.png", "../outside/kept.png", true, nullptr,
       "WARNING: Element 'theirs.png" + kLeadsOut},
      {"theirs-sub/x.png", "theirs-sub", "../outside", true, nullptr,
       "WARNING: Element 'theirs-sub/x.png" + kLeadsOut},
      {"theirs-abs.png", "theirs-abs.png", "@/outside/kept.png", true, nullptr,
       "WARNING: Element 'theirs-abs.png" + kLeadsOut},
  };
  // Cases that need a link of another user are dropped when the test is not root. The list holds
  // pointers into all_cases, so the expected output below is built from exactly the cases that
  // run.
  std::vector<const LinkCase *> cases;
  for (const auto &c : all_cases)
    if (!c.others || can_give_links_away()) cases.push_back(&c);
  std::string elements;
  // All pieces show the same area at 0,0, so one call of expect_piece with the same coordinates
  // fits every target.
  for (const auto *c : cases) elements += std::string(c->element) + "=0,0,10,10\n";
  Scene scene(elements);
  fs::create_directories(scene.file("out/real"));
  fs::create_directories(scene.file("outside"));
  scene.dir.write("out/real/target.png", "old");
  scene.dir.write("outside/victim.png", "old");
  scene.dir.write("outside/kept.png", "keep");
  for (const auto *c : cases) {
    std::string target = c->target;
    // The scratch directory's path is known only at run time, so "@" is replaced here:
    // "@/outside/abs.png" becomes that path followed by "/outside/abs.png".
    if (target[0] == '@') target = scene.dir.path() + target.substr(1);
    const std::string link = scene.file(std::string("out/") + c->link);
    fs::create_symlink(target, link);
    if (c->others) {
      // lchown changes the owner of the link itself. A plain chown would follow it and give away
      // the target, leaving the link the user's own.
      ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    }
  }
  // Taken after the old files are in place and before the run, so that the difference further down
  // is the work of the slicer alone.
  const TreeContents outside = tree_contents(scene.file("outside"));

  ProgramResult run = scene.slice();
  // loop.png is among the cases for every user and its save fails, so the status is 128 with or
  // without the links of another user.
  EXPECT_EQ(run.status, 128);
  std::string processed, warnings;
  for (const auto *c : cases) {
    if (c->written)
      processed += std::string("Processed ") + c->element + "\n";
    else
      warnings += c->warning;
  }
  // The lines are searched for as one block that ends in "Done!", which also checks their order
  // and that no refused element is reported as processed in between.
  EXPECT_NE(run.out.find(processed + "Done!\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, warnings);
  for (const auto *c : cases) {
    SCOPED_TRACE(c->element);
    // The link must still be a link: the piece is saved through it and does not take its place.
    EXPECT_TRUE(fs::is_symlink(scene.file(std::string("out/") + c->link)));
    if (c->written) expect_piece(scene.file(c->written), 0, 0, 0);
  }
  // Outside, only what the user's own links lead to changed.
  TreeContents after = tree_contents(scene.file("outside"));
  // Pieces that the user's own links brought here are expected, so they are taken out of the
  // comparison. "outside/" has 8 characters: "outside/x.png" becomes "x.png", the key relative to
  // the root that was read.
  for (const auto *c : cases)
    if (c->written && std::string(c->written).rfind("outside/", 0) == 0)
      after.erase(std::string(c->written).substr(8));
  TreeContents before = outside;
  // victim.png existed before the run and was overwritten through escape.png, so it has to leave
  // both readings. The other pieces that landed here were new and appear in the later reading
  // alone.
  before.erase("victim.png");
  EXPECT_EQ(changes_outside(before, after, ""), "");
  EXPECT_EQ(read_file(scene.file("outside/kept.png")), "keep");
  EXPECT_EQ(leftovers(scene.dir.path()), "");
}

// The pieces lie side by side in one row, the element with index i at x = 4 * i, so that a single
// pixel of each square tells what became of it: the piece from inside, the one from outside, pink
// for a name not found, or the untouched clear canvas for one refused.
TEST(Files, TheRegeneratorReadsOnlyRegularFilesBeneathItsDirectory) {
  const Rgba kPink{255, 0, 255, 255}, kClear{255, 255, 255, 0};
  const Rgba kPiece{10, 20, 30, 255}, kOutside{200, 100, 50, 255};
  const std::string kLeadsOut =
      "' leads out of the input directory through a symlink of another user, skipping!\n";
  struct LinkCase {
    const char *element;
    std::string warning;  // empty when the piece is pasted
    Rgba pixel;
    bool others = false;  // behind a link of another user's
  };
  // A link to nothing and a link to itself both count as not found and give pink. The FIFO does
  // exist, so it is a failed load and leaves its square clear, like the refused links of another
  // user.
  const LinkCase all_cases[] = {
      {"link.png", "", kPiece},
      {"alias/piece.png", "", kPiece},
      {"escape.png", "", kOutside},
      {"sub/secret.png", "", kOutside},
      {"fresh.png", "WARNING: Element file name 'fresh.png' not found, using PINK!\n", kPink},
      {"fifo.png", "WARNING: Failed to load element image 'fifo.png', ignoring!\n", kClear},
      {"abs-in.png", "", kPiece},
      {"abs-dir/piece.png", "", kPiece},
      {"abs-out.png", "", kOutside},
      {"loop.png", "WARNING: Element file name 'loop.png' not found, using PINK!\n", kPink},
      {"theirs-in.png", "", kPiece, true},
      {"theirs.png", "WARNING: Element 'theirs.png" + kLeadsOut, kClear, true},
      {"theirs-sub/secret.png", "WARNING: Element 'theirs-sub/secret.png" + kLeadsOut, kClear,
       true},
      {"theirs-abs.png", "WARNING: Element 'theirs-abs.png" + kLeadsOut, kClear, true},
  };
  std::vector<const LinkCase *> cases;
  for (const auto &c : all_cases)
    if (!c.others || can_give_links_away()) cases.push_back(&c);
  TempDir dir;
  std::string elements;
  for (size_t i = 0; i < cases.size(); i++)
    elements += std::string(cases[i]->element) + "=" + std::to_string(i * 4) + ",0,4,4\n";
  dir.write("layout.ini", "[Main]\nTemplateWidth=60\nTemplateHeight=4\n[Elements]\n" + elements);
  // The canvas is 60 pixels wide, room for 15 squares. The 14 cases take 56; a case too many stops
  // the test here and not with a puzzling pixel further down.
  ASSERT_LE(cases.size() * 4, 60u);
  fs::create_directories(dir.file("pieces/real"));
  fs::create_directories(dir.file("outside"));
  save_png(make_image(4, 4, true, [&](int, int) { return kPiece; }).get(),
           dir.file("pieces/real/piece.png"));
  for (const char *name : {"outside/secret.png", "outside/victim.png"})
    save_png(make_image(4, 4, true, [&](int, int) { return kOutside; }).get(), dir.file(name));
  // The links behind the elements above, made in pieces/ and so relative to it. The table comes
  // after the directory is made because the absolute targets need its path.
  const struct {
    std::string target, link;
    bool others;
  } links[] = {
      {"real/piece.png", "link.png", false},
      {"real", "alias", false},
      {"../outside/victim.png", "escape.png", false},
      {"../outside", "sub", false},
      {"real/none.png", "fresh.png", false},
      {dir.file("pieces/real/piece.png"), "abs-in.png", false},
      {dir.file("pieces/real"), "abs-dir", false},
      {dir.file("outside/victim.png"), "abs-out.png", false},
      {"loop.png", "loop.png", false},
      {"real/piece.png", "theirs-in.png", true},
      {"../outside/victim.png", "theirs.png", true},
      {"../outside", "theirs-sub", true},
      {dir.file("outside/victim.png"), "theirs-abs.png", true},
  };
  for (const auto &l : links) {
    if (l.others && !can_give_links_away()) continue;
    fs::create_symlink(l.target, dir.file("pieces/" + l.link));
    if (l.others) {
      ASSERT_EQ(lchown(dir.file("pieces/" + l.link).c_str(), kOtherUser, kOtherUser), 0);
    }
  }
  // Nothing writes to this FIFO, so a tool that opened it for plain reading would block. That is
  // why the run below has a limit of 20 seconds.
  ASSERT_EQ(mkfifo(dir.file("pieces/fifo.png").c_str(), 0644), 0);

  ProgramResult run = run_program(
      kTimeout, {"20", REGENERATOR_PATH, "layout.ini", "out.png", "pieces"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  std::string warnings;
  // Cases whose piece is pasted add an empty string, so the comparison demands the warnings of the
  // others, in the order of the table, and nothing else.
  for (const auto *c : cases) warnings += c->warning;
  EXPECT_EQ(run.err, warnings);
  PixbufPtr out = load_image(dir.file("out.png"));
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i]->element);
    // One pixel in from the corner of the square: the element with index 5 is looked at in (21,
    // 1).
    EXPECT_EQ(pixel_at(out.get(), int(i) * 4 + 1, 1), cases[i]->pixel);
  }

  // An empty input directory is the working directory: an absolute name is
  // looked for beneath it, not at its own place.
  const std::string absolute = dir.file("outside/secret.png");
  dir.write("absolute.ini",
            "[Main]\nTemplateWidth=4\nTemplateHeight=4\n[Elements]\n" + absolute + "=0,0,4,4\n");
  // The file does exist at its absolute place, with the colour of the outside pieces. Pink in the
  // result therefore shows that it was not read from there.
  run = run_program(REGENERATOR_PATH, {"absolute.ini", "abs.png", ""}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "WARNING: Element file name '" + absolute + "' not found, using PINK!\n");
  EXPECT_EQ(pixel_at(load_image(dir.file("abs.png")).get(), 1, 1), kPink);
}

// Each case sets up its output path once and then lets the outliner and the regenerator write to
// it in turn. The second tool thus meets what the first one left, and the check has to hold after
// both.
TEST(Files, TheOutputImageIsWrittenWhereTheUserPointed) {
  struct Case {
    const char *what;
    const char *path;  // the outputimage argument
    std::function<void(const TempDir &)> setup;
    std::function<void(const TempDir &)> check;  // after a successful run
  };
  // The files set up beforehand hold the text "old", so finding a PNG at the path proves that the
  // image arrived there. The checks below hold this lambda by reference and must not outlive it.
  auto is_png = [](const std::string &path) { EXPECT_EQ(file_format(path), "png") << path; };
  const Case cases[] = {
      {"new file", "new.png", [](const TempDir &) {},
       [&](const TempDir &dir) { is_png(dir.file("new.png")); }},
      {"symlink to a file", "link.png",
       [](const TempDir &dir) {
         dir.write("real.png", "old");
         fs::create_symlink("real.png", dir.file("link.png"));
       },
       [&](const TempDir &dir) {
         EXPECT_TRUE(fs::is_symlink(dir.file("link.png")));
         is_png(dir.file("real.png"));
       }},
      {"symlink to nothing yet", "dangling.png",
       [](const TempDir &dir) {
         fs::create_directory(dir.file("made"));
         // The target is relative to the directory of the link. made/ exists while new.png does
         // not, so the tool has to create the file at the far end of the link.
         fs::create_symlink("made/new.png", dir.file("dangling.png"));
       },
       [&](const TempDir &dir) {
         EXPECT_TRUE(fs::is_symlink(dir.file("dangling.png")));
         is_png(dir.file("made/new.png"));
       }},
      {"hard-linked file", "linked.png",
       [](const TempDir &dir) {
         dir.write("linked.png", "old");
         fs::create_hard_link(dir.file("linked.png"), dir.file("other-name.png"));
       },
       [&](const TempDir &dir) {
         // The two names are equivalent while they share device and inode. A new file renamed over
         // linked.png would part them and leave "old" under the other name.
         EXPECT_TRUE(fs::equivalent(dir.file("linked.png"), dir.file("other-name.png")));
         is_png(dir.file("other-name.png"));
       }},
      {"file of mode 0640", "private.png",
       [](const TempDir &dir) {
         dir.write("private.png", "old");
         chmod(dir.file("private.png").c_str(), 0640);
       },
       [&](const TempDir &dir) {
         // The mask drops the bits for the type of file, which st_mode holds next to the
         // permissions.
         EXPECT_EQ(file_id(dir.file("private.png")).mode & 07777, 0640u);
         is_png(dir.file("private.png"));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("layout.ini", "[Main]\nTemplateWidth=20\nTemplateHeight=20\n[Elements]\na=0,0,5,5\n");
    c.setup(dir);
    for (const char *tool : {OUTLINER_PATH, REGENERATOR_PATH}) {
      ProgramResult run = run_program(tool, {"layout.ini", c.path}, dir.path());
      // The element "a" has no image for the regenerator to find, which brings a warning but no
      // failure. Standard error is therefore printed when the status is wrong and not compared.
      EXPECT_EQ(run.status, 0) << tool << "\n" << run.err;
      EXPECT_NE(run.out.find("Done!\n"), std::string::npos);
      c.check(dir);
    }
    EXPECT_EQ(leftovers(dir.path()), "");
  }
}

TEST(Files, AFifoAsTheOutputImageGivesItsReaderTheImage) {
  TempDir dir;
  dir.write("layout.ini", "[Main]\nTemplateWidth=20\nTemplateHeight=20\n[Elements]\na=0,0,5,5\n");
  const std::string fifo = dir.file("guide.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const char *tool : {OUTLINER_PATH, REGENERATOR_PATH}) {
    SCOPED_TRACE(tool);
    // Read as it comes, and only until the tool has ended: a tool that
    // never writes to the FIFO must not leave the reader waiting.
    std::string received;
    // Set by the main thread once the tool has ended and read by the reader thread. The received
    // bytes need no such care, as the main thread looks at them after the join.
    std::atomic<bool> ended{false};
    // Opening without blocking succeeds although nobody writes yet, and with a reader already
    // there the tool's own open does not have to wait for one.
    const int read_end = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(read_end, 0);
    std::thread reader([&] {
      char buffer[4096];
      while (true) {
        const ssize_t got = read(read_end, buffer, sizeof buffer);
        if (got > 0) {
          received.append(buffer, got);
        } else if (got == 0 && ended) {
          break;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
    });
    ProgramResult run = run_program(kTimeout, {"20", tool, "layout.ini", "guide.fifo"}, dir.path());
    ended = true;
    reader.join();
    close(read_end);
    EXPECT_EQ(run.status, 0) << run.err;
    // More bytes than the 8 of the PNG signature. It also keeps the substr below within the
    // string, which skips the signature's first byte, one that is not text.
    ASSERT_GT(received.size(), 8u);
    EXPECT_EQ(received.substr(1, 3), "PNG");
    // The image must go through the FIFO; a regular file renamed over it would show here.
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  }
}

TEST(Files, AReaderThatWentAwayIsAWriteErrorAndTheWorkIsDone) {
  Scene scene("a.png=0,0,10,10\nb.jpg=10,0,10,10\nc.png=20,0,10,10\n[Colours]\nc=1,1,2,2\n");
  // Standard output is a pipe whose reader is gone before the tool starts,
  // so that every write to it meets the broken pipe.
  const char kBrokenPipe[] =
      "mkfifo broken && exec 4<>broken 5>broken 4<&- && rm broken && exec \"$@\" >&5 5>&-";
  // The script opens the FIFO for reading and writing on descriptor 4, which does not block, and
  // then for writing on 5, which finds 4 as its reader. Closing 4 leaves 5 without a reader, and
  // the tool gets 5 as its standard output.
  const struct {
    std::vector<std::string> command;
  } cases[] = {
      {{SLICER_PATH, "layout.ini", "layout.png", "out"}},
      {{SLICER_PATH, "-j4", "layout.ini", "layout.png", "out"}},
      {{OUTLINER_PATH, "layout.ini", "guide.png"}},
      {{COLOURIZER_PATH, "layout.ini", "layout.png"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[1]);
    // What the previous case wrote is removed, so the files checked below come from this run. The
    // slicer has to make out/ again by itself.
    fs::remove_all(scene.file("out"));
    fs::remove(scene.file("guide.png"));
    // The "sh" after the script becomes $0, so that "$@" is the tool with its arguments.
    std::vector<std::string> arguments{"-c", kBrokenPipe, "sh"};
    arguments.insert(arguments.end(), c.command.begin(), c.command.end());
    ProgramResult run = run_program("/bin/sh", arguments, scene.dir.path());
    // A write to a pipe without a reader raises SIGPIPE, which by default kills the process. No
    // signal and status 128 show that the tool met the error itself and reported it.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 128);
    EXPECT_EQ(run.err, "ERROR: Failed to write to standard output!\n");
    // The work must be complete although nothing could be printed. The colourizer writes no file,
    // so for it the status and the message are the whole check.
    if (c.command[0] == SLICER_PATH) {
      expect_piece(scene.file("out/a.png"), 0, 0, 0);
      expect_piece(scene.file("out/c.png"), 20, 0, 0);
      EXPECT_EQ(file_format(scene.file("out/b.jpg")), "jpeg");
    } else if (c.command[0] == OUTLINER_PATH) {
      EXPECT_EQ(file_format(scene.file("guide.png")), "png");
    }
  }

  // An output image that is a FIFO whose reader leaves after the first byte
  // is a save that failed. The noise makes the image larger than a pipe holds.
  TempDir dir;
  dir.write("big.ini",
            "[Main]\nTemplateWidth=600\nTemplateHeight=600\n[Elements]\nnoise.png=0,0,600,600\n");
  save_png(make_image(600, 600, true, [](int x, int y) { return noise_pixel(x, y, 0); }).get(),
           dir.file("noise.png"));
  const std::string fifo = dir.file("whole.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The read end is open before the tool starts, so the tool finds a reader when it opens its
  // output.
  const int read_end = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(read_end, 0);
  std::thread reader([&] {
    char byte;
    while (read(read_end, &byte, 1) != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The thread closes the descriptor, and does so while the tool still has most of the image to
    // write: the writes that follow meet a broken pipe.
    close(read_end);
  });
  ProgramResult run =
      run_program(kTimeout, {"60", REGENERATOR_PATH, "big.ini", "whole.png"}, dir.path());
  reader.join();
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 128);
  EXPECT_EQ(run.err, "ERROR: Failed to save image file!\n");
}

TEST(Files, TwoRunsWritingOneHardLinkedPieceLeaveOneWholeImage) {
  // A small piece's run is held after writing over the file and before
  // cutting it to length; a run with a large piece for the same file starts
  // then, and the small one goes on once the large one has ended or waits
  // for the file. Both write in place, as the file has two links.
  Scene scene("h.png=0,0,10,10\n");
  // The same element name with a larger area, so that both layouts write to out/h.png.
  scene.dir.write("large.ini",
                  "[Main]\nTemplateWidth=40\nTemplateHeight=30\n[Elements]\nh.png=0,0,40,30\n");
  save_png(make_image(40, 30, true, [](int x, int y) { return noise_pixel(x, y, 3); }).get(),
           scene.file("noise.png"));
  // The first run leaves a large piece, so the small one has a longer file to cut, and ln gives it
  // the second link. The slicer is $1 and the preloaded library $2; control/held and
  // control/release pass the signals. Both loops give up after 1200 tries of 0.05 seconds, about a
  // minute, and the trap lets the held run go however the script ends.
  ProgramResult run = run_program("/bin/sh",
                                  {"-c", R"sh(
set -e
"$1" large.ini noise.png out > /dev/null
ln out/h.png out/h-too.png
mkdir control
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" HOLD_CONTROL=control \
  LD_PRELOAD="$2" timeout 60 "$1" layout.ini layout.png out > small.log 2>&1 &
small=$!
trap 'touch control/release' EXIT
tries=0
until [ -e control/held ]; do
  tries=$((tries + 1)); [ $tries -lt 1200 ] || { echo "never held" >&2; exit 94; }
  sleep 0.05
done
timeout 60 "$1" large.ini noise.png out > large.log 2>&1 &
large=$!
# Until the large run has ended, or waits for its lock on the file.
tries=0
while kill -0 $large 2> /dev/null && ! grep -q -- '->' /proc/locks; do
  tries=$((tries + 1)); [ $tries -lt 1200 ] || { echo "the large run neither ended nor waited" >&2; exit 93; }
  sleep 0.05
done
touch control/release
set +e
wait $small; echo "small $?" >&2
wait $large; echo "large $?" >&2
)sh",
                                   "sh", SLICER_PATH, HOLD_FTRUNCATE_PATH},
                                  scene.dir.path());
  // The script ends with an echo, so its own status says only that the set-up worked. How the two
  // runs ended is in the lines on standard error.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "small 0\nlarge 0\n");
  // One whole image: the small piece, or the large one.
  const PixbufPtr piece = load_image_if_whole(scene.file("out/h.png"));
  ASSERT_TRUE(piece) << "neither piece whole";
  // The width tells whose piece is there, and then every pixel has to be of that piece: the start
  // of one over the rest of the other fails.
  const bool small = gdk_pixbuf_get_width(piece.get()) == 10;
  EXPECT_TRUE(
      small ? image_is(piece.get(), 10, 10, [](int x, int y) { return layout_pixel(x, y, 0); })
            : image_is(piece.get(), 40, 30, [](int x, int y) { return noise_pixel(x, y, 3); }));
  EXPECT_EQ(read_file(scene.file("out/h.png")), read_file(scene.file("out/h-too.png")));
}

TEST(Files, AReplacedPieceKeepsItsModeOwnerAndLinks) {
  Scene scene(
      "mode.png=0,0,10,10\nowned.png=10,0,10,10\nlinked.jpg=20,0,10,10\n"
      "readonly.png=0,10,10,10\n");
  ASSERT_EQ(scene.slice().status, 0);
  // Modes that a newly created file would hardly get by itself, so finding them again shows that
  // they were carried over.
  chmod(scene.file("out/mode.png").c_str(), 0604);
  chmod(scene.file("out/readonly.png").c_str(), 0444);
  fs::create_hard_link(scene.file("out/linked.jpg"), scene.file("out/other-name.jpg"));
  // Giving a file to another owner takes root, so otherwise owned.png keeps the test's own user
  // and the check of its owner proves less.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(scene.file("out/owned.png").c_str(), 1234, 5678), 0);
  }
  const FileId before_mode = file_id(scene.file("out/mode.png"));
  const FileId before_owned = file_id(scene.file("out/owned.png"));
  const FileId before_linked = file_id(scene.file("out/linked.jpg"));

  // The new shade changes every pixel, so all four pieces have to be saved again.
  scene.paint(1);
  ProgramResult run = scene.slice();
  // readonly.png has mode 0444. Root may write it all the same; for another user that one save
  // fails, which makes the status 128.
  EXPECT_EQ(run.status, root ? 0 : 128) << run.err;
  expect_piece(scene.file("out/mode.png"), 0, 0, 1);
  EXPECT_EQ(file_id(scene.file("out/mode.png")).mode, before_mode.mode);
  expect_piece(scene.file("out/owned.png"), 10, 0, 1);
  const FileId owned = file_id(scene.file("out/owned.png"));
  EXPECT_EQ(owned.owner, before_owned.owner);
  EXPECT_EQ(owned.group, before_owned.group);
  // JPEG pieces differ from their layout by the compression; the bytes tell.
  const FileId linked = file_id(scene.file("out/linked.jpg"));
  // The same inode with two links means that the file was written in place, so the other name
  // shows the new piece too.
  EXPECT_EQ(linked.inode, before_linked.inode);
  EXPECT_EQ(linked.links, 2u);
  EXPECT_EQ(read_file(scene.file("out/other-name.jpg")), read_file(scene.file("out/linked.jpg")));
  EXPECT_EQ(read_file(scene.file("out/linked.jpg")),
            jpeg_bytes(make_image(10, 10, false, [](int x, int y) {
                         // The piece starts at x = 20 of the layout, so its pixel (3, 2) is the
                         // layout's (23, 2). Encoding these pixels anew must give the very bytes
                         // of the file.
                         return layout_pixel(20 + x, y, 1);
                       }).get()));
  // Root writes a write-protected file, as the image library's save would.
  if (root) {
    expect_piece(scene.file("out/readonly.png"), 0, 10, 1);
    EXPECT_EQ(file_id(scene.file("out/readonly.png")).mode & 07777, 0444u);
  }
  EXPECT_EQ(leftovers(scene.dir.path()), "");
}

TEST(Files, EveryRunWritesItsFilesAfresh) {
  // A make rule "out/%.png: layout.png" wants every target newer than the
  // layout after a run, changed or not.
  Scene scene("a.png=0,0,10,10\nb.jpg=10,0,10,10\n");
  // This run also provides the pieces in out/ that the regenerator is given below.
  ASSERT_EQ(scene.slice().status, 0);
  // The output image too; with --compare an unchanged one is left alone.
  for (const char *tool : {OUTLINER_PATH, REGENERATOR_PATH}) {
    SCOPED_TRACE(tool);
    ProgramResult run = run_program(tool, {"layout.ini", "guide.png", "out"}, scene.dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // The identity of the first image serves for both runs that follow: the one with -C must leave
    // it, and the plain one must change it although the pixels are equal.
    const FileId before = file_id(scene.file("guide.png"));
    run = run_program(tool, {"-C", "layout.ini", "guide.png", "out"}, scene.dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(same_file(before, file_id(scene.file("guide.png"))));
    run = run_program(tool, {"layout.ini", "guide.png", "out"}, scene.dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(same_file(before, file_id(scene.file("guide.png"))));
  }
  // Taken after the output images are done and right before the second slicing, so that a
  // difference belongs to that run.
  const FileId a = file_id(scene.file("out/a.png")), b = file_id(scene.file("out/b.jpg"));
  const ProgramResult again = scene.slice();
  EXPECT_EQ(again.status, 0);
  EXPECT_FALSE(same_file(a, file_id(scene.file("out/a.png"))));
  EXPECT_FALSE(same_file(b, file_id(scene.file("out/b.jpg"))));
  expect_piece(scene.file("out/a.png"), 0, 0, 0);
  EXPECT_EQ(leftovers(scene.dir.path()), "");
}

TEST(Files, AHugeSparseFileAtAPieceNameIsReplacedWithoutBeingRead) {
  Scene scene("a.png=0,0,10,10\n");
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{}, std::vector<std::string>{"--compare"}}) {
    SCOPED_TRACE(options.empty() ? "default" : "--compare");
    // 64 GiB, of which nothing is on the disk.
    {
      // O_TRUNC matters in the second round, which finds the piece that the first one saved.
      const int fd = open(scene.file("out/a.png").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      // The shift is done in off_t because 64 << 30 does not fit an int. The result is 68719476736
      // bytes, all of them a hole that would read as zeros.
      ASSERT_EQ(ftruncate(fd, off_t{64} << 30), 0);
      close(fd);
    }
    const ProgramResult run = scene.slice("out", options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0) << run.err;
    expect_piece(scene.file("out/a.png"), 0, 0, 0);
    // Bounds against reading it all, which took minutes and its size in memory.
    EXPECT_LT(run.seconds, 20);
    // 100 << 20 is 100 MiB, far below the 64 GiB of the file, so holding its contents in memory
    // would show.
    EXPECT_LT(run.peak, std::uint64_t{100} << 20);
  }
}

TEST(Files, AnUnchangedPieceIsNotWrittenAgain) {
  // same.png is listed twice with one area, so within a single run the second element meets the
  // piece of the first.
  Scene scene(
      "a.png=0,0,10,10\nb.jpg=10,0,10,10\nc.png=20,0,10,10\nsub/d.png=0,10,10,10\n"
      "same.png=20,10,10,10\nsame.png=20,10,10,10\n");
  fs::create_directory(scene.file("out/sub"));
  ProgramResult first = scene.slice("out", {"--compare"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The same pixels written by another encoder are the same piece.
  save_png(load_image(scene.file("out/c.png")).get(), scene.file("recoded.png"));
  {
    // Saves c.png over itself at another compression level: the bytes may differ while the pixels
    // stay. It happens before the identities are taken, so the next run has to recognise the piece
    // by its pixels.
    PixbufPtr c = load_image(scene.file("out/c.png"));
    ASSERT_TRUE(gdk_pixbuf_save(c.get(), scene.file("out/c.png").c_str(), "png", nullptr,
                                "compression", "1", nullptr));
  }
  const char *names[] = {"a.png", "b.jpg", "c.png", "sub/d.png", "same.png"};
  std::map<std::string, FileId> before;
  for (const char *name : names)
    before.emplace(name, file_id(scene.file(std::string("out/") + name)));

  ProgramResult again = scene.slice("out", {"--compare"});
  EXPECT_EQ(again.status, 0);
  // The second run is expected to print what the first did from the summary on, pieces it left
  // alone included. Anything the first run printed ahead of that is cut off.
  EXPECT_EQ(again.out, first.out.substr(first.out.find("Template")));
  for (const char *name : names)
    EXPECT_TRUE(same_file(before.at(name), file_id(scene.file(std::string("out/") + name))))
        << name;

  // One pixel changed in a.png's area: only a.png is written.
  PixbufPtr layout = load_image(scene.file("layout.png"));
  // Byte 0 is the red of pixel (0, 0), which turns from 0 to 1. The pixel lies in the area of
  // a.png and in no other, so even the smallest change of one channel has to count.
  gdk_pixbuf_get_pixels(layout.get())[0] ^= 1;
  save_png(layout.get(), scene.file("layout.png"));
  again = scene.slice("out", {"-C"});
  EXPECT_EQ(again.status, 0);
  for (const char *name : names)
    EXPECT_EQ(same_file(before.at(name), file_id(scene.file(std::string("out/") + name))),
              std::string(name) != "a.png")
        << name;
  EXPECT_EQ(leftovers(scene.dir.path()), "");
}

// A piece whose chunks do not all check is no copy of the piece, however its
// pixels decode: other readers refuse it.
TEST(Files, ACompareRunRewritesAPieceWithABrokenCrc) {
  Scene scene("a.png=0,0,10,10\n");
  ASSERT_EQ(scene.slice().status, 0);
  const std::string good = read_file(scene.file("out/a.png"));
  // The CRC of the sBIT chunk, the second, which the decoder never sees.
  const std::size_t sbit = 8 + 25;
  ASSERT_EQ(good.compare(sbit + 4, 4, "sBIT"), 0);
  // A chunk's length is a big-endian number of 4 bytes. The data of sBIT is at most 4 bytes long,
  // so the last of them holds it all.
  const std::size_t sbit_length = std::size_t(static_cast<unsigned char>(good[sbit + 3]));
  std::string broken = good;
  // The CRC follows the length, the type and the data: with 4 bytes of data it starts at 33 + 8 +
  // 4 = 45. Flipping one bit there leaves the pixels as they are.
  broken[sbit + 8 + sbit_length] ^= 1;
  scene.dir.write("out/a.png", broken);
  const FileId before = file_id(scene.file("out/a.png"));

  ProgramResult run = scene.slice("out", {"--compare"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(same_file(before, file_id(scene.file("out/a.png"))));
  EXPECT_EQ(read_file(scene.file("out/a.png")), good);
}

TEST(Files, WriteProtectionForAnUnprivilegedUser) {
  Scene scene(
      "locked.png=0,0,10,10\nsame.png=10,0,10,10\nin-fixed/open.png=20,0,10,10\n"
      "in-fixed/new.png=0,10,10,10\n");
  // The other user has to be able to enter the scratch directory to run in it.
  chmod(scene.dir.path().c_str(), 0755);
  fs::create_directory(scene.file("out/in-fixed"));
  ASSERT_EQ(scene.slice().status, 0);
  // The old text makes open.png need a save and the removal below makes new.png need a new file,
  // both in a directory that is about to be write-protected. This has to come before the modes are
  // changed.
  scene.dir.write("out/in-fixed/open.png", "old");
  unlink(scene.file("out/in-fixed/new.png").c_str());
  chmod(scene.file("out/locked.png").c_str(), 0444);
  chmod(scene.file("out/same.png").c_str(), 0444);
  chmod(scene.file("out/in-fixed/open.png").c_str(), 0666);
  chmod(scene.file("out/in-fixed").c_str(), 0555);
  // The user gets out/ itself and so may replace entries in it, which leaves the mode of
  // locked.png as the reason to refuse it. open.png is not given away: its mode 0666 is what lets
  // the user write it.
  if (geteuid() == 0) {
    for (const char *entry : {"out", "out/locked.png", "out/same.png", "out/in-fixed"})
      ASSERT_EQ(chown(scene.file(entry).c_str(), kUnprivilegedId, kUnprivilegedId), 0);
  }
  const FileId locked = file_id(scene.file("out/locked.png"));
  const FileId same = file_id(scene.file("out/same.png"));
  const FileId open = file_id(scene.file("out/in-fixed/open.png"));
  const std::string locked_bytes = read_file(scene.file("out/locked.png"));

  // Only locked.png changes: same.png's area keeps its pixels.
  PixbufPtr layout = load_image(scene.file("layout.png"));
  // The sub-pixbuf shares its pixels with the layout, so the fill changes the layout itself, in
  // the area of locked.png. The colour is 18,52,86 and opaque.
  gdk_pixbuf_fill(PixbufPtr(gdk_pixbuf_new_subpixbuf(layout.get(), 0, 0, 10, 10)).get(),
                  0x123456FF);
  save_png(layout.get(), scene.file("layout.png"));
  ProgramResult run = run_unprivileged(
      SLICER_PATH, {"--compare", "layout.ini", "layout.png", "out"}, scene.dir.path());
  // Made writable again before the checks, so that the scratch directory can be emptied at the end
  // of the test.
  chmod(scene.file("out/in-fixed").c_str(), 0755);
  EXPECT_EQ(run.status, 128);
  EXPECT_EQ(run.err,
            "WARNING: Failed to save 'locked.png'!\nWARNING: Failed to save 'in-fixed/new.png'!\n");
  // same.png is write-protected too, but a comparing run finds nothing to write there and reports
  // it as processed. Between it and "Done!" only open.png may appear.
  EXPECT_NE(run.out.find("Processed same.png\nProcessed in-fixed/open.png\nDone!"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(same_file(locked, file_id(scene.file("out/locked.png"))));
  EXPECT_EQ(read_file(scene.file("out/locked.png")), locked_bytes);
  EXPECT_TRUE(same_file(same, file_id(scene.file("out/same.png"))));
  // A writable file in a directory that can't be written is written in place.
  EXPECT_EQ(file_id(scene.file("out/in-fixed/open.png")).inode, open.inode);
  expect_piece(scene.file("out/in-fixed/open.png"), 20, 0, 0);
  EXPECT_FALSE(fs::exists(scene.file("out/in-fixed/new.png")));
  EXPECT_EQ(leftovers(scene.dir.path()), "");
}

TEST(Files, AClosedStandardOutputIsAnErrorAndNeverLandsInAFile) {
  Scene scene("a.png=0,0,10,10\nb.jpg=10,0,10,10\n");
  // The first file that the slicer opens would otherwise get descriptor 1.
  ProgramResult run =
      run_program("/bin/sh", {"-c", "exec \"$0\" layout.ini layout.png out >&-", SLICER_PATH},
                  scene.dir.path());
  // The path after the script is its $0, so the shell replaces itself with the slicer, whose
  // descriptor 1 is closed from the start.
  EXPECT_EQ(run.status, 128);
  EXPECT_EQ(run.err, "ERROR: Failed to write to standard output!\n");
  expect_piece(scene.file("out/a.png"), 0, 0, 0);
  EXPECT_EQ(file_format(scene.file("out/b.jpg")), "jpeg");
  // Comparing all bytes also finds printed text that ended up in the piece, which a look at the
  // format or a decoder could pass over.
  EXPECT_EQ(read_file(scene.file("out/b.jpg")),
            jpeg_bytes(make_image(10, 10, false, [](int x, int y) {
                         return layout_pixel(10 + x, y, 0);
                       }).get()));
}

}  // namespace
