/*
 * Saves small one-colour images into temporary directories and then looks at what the file system
 * holds: contents, mode, inode, links and leftover names. The first test runs a table of cases:
 * each setup prepares out/piece.png or leaves it out, its status is taken, a red square is saved
 * under that name, and the case's check compares the outcome with the earlier status. The other
 * tests cover a symlink of another user, a directory opened while empty, failed saves by path, and
 * saves from eight threads into one directory.
 */
#include "fileio/save.h"

#include "imageio/glib_ptr.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

PixbufPtr square(guint32 colour) { return filled_image(4, 4, true, colour); }

// The top-left pixel of the image file, as a fill value 0xRRGGBBAA.
guint32 first_pixel(const std::string &path) {
  const Rgba p = pixel_at(load_image(path).get(), 0, 0);
  // Red goes in the top byte and alpha in the lowest, so the pixel {255, 0, 0, 255} gives
  // 0xFF0000FF.
  return guint32{p.r} << 24 | guint32{p.g} << 16 | guint32{p.b} << 8 | p.a;
}

// Uses lstat, so a symlink is described itself and not the file it leads to. A name that does not
// exist gives the zeroed record, as in the new-file case.
struct stat status_of(const std::string &path) {
  struct stat status{};
  lstat(path.c_str(), &status);
  return status;
}

// The names in the directory, sorted: the order of readdir is the file
// system's own (tmpfs gives the newest first).
std::string entries(const std::string &directory) {
  std::set<std::string> sorted;
  for (const auto &entry : fs::directory_iterator(directory))
    sorted.insert(entry.path().filename().string());
  std::string names;
  for (const std::string &name : sorted) names += name + " ";
  return names;
}

TEST(SavePixbufBeneath, EachKindOfTargetByItsMechanism) {
  // umask() tells the old mask only by setting a new one, so it is set to 0 and put back at once.
  // This touches the whole process, and is done before any case creates a file.
  const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  struct Case {
    const char *what;
    std::function<void(const TempDir &)> setup;  // makes out/piece.png, or not
    int error;                                   // 0 when the save succeeds
    std::function<void(const TempDir &, const struct stat &before)> check;
    SaveMode mode = SaveMode::write_always;
  };
  auto piece = [](const TempDir &dir) { return dir.file("out/piece.png"); };
  auto saved_red = [&](const TempDir &dir) { EXPECT_EQ(first_pixel(piece(dir)), 0xFF0000FFu); };
  const Case cases[] = {
      {"a new file: linked in complete, with the usual mode", [](const TempDir &) {}, 0,
       [&](const TempDir &dir, const struct stat &) {
         saved_red(dir);
         // With a umask of 022 this expects 0666 & ~022 = 0644.
         EXPECT_EQ(status_of(piece(dir)).st_mode & 0777, 0666 & ~mask);
       }},
      {"a file of one link: replaced, keeping its mode",
       [](const TempDir &dir) {
         dir.write("out/piece.png", "old");
         // A new file under a umask such as 022 would get 0644, so finding 0604 afterwards shows
         // that the mode was carried over.
         chmod(dir.file("out/piece.png").c_str(), 0604);
       },
       0,
       [&](const TempDir &dir, const struct stat &before) {
         saved_red(dir);
         EXPECT_NE(status_of(piece(dir)).st_ino, before.st_ino);
         EXPECT_EQ(status_of(piece(dir)).st_mode & 07777, 0604u);
       }},
      {"a hard-linked file: written in place",
       [](const TempDir &dir) {
         dir.write("out/piece.png",
                   "old contents, longer than the new image is going to be"
                   " by a good stretch of bytes, so the file must be cut to"
                   " the length of the image after it is written over; the"
                   " image of four by four pixels is about ninety bytes");
         fs::create_hard_link(dir.file("out/piece.png"), dir.file("out/other.png"));
       },
       0,
       [&](const TempDir &dir, const struct stat &before) {
         saved_red(dir);
         // The same inode means that both names still share one file; a replacement would have
         // left other.png with the old text.
         EXPECT_EQ(status_of(piece(dir)).st_ino, before.st_ino);
         EXPECT_EQ(read_file(dir.file("out/other.png")), read_file(piece(dir)));
       }},
      {"a file that already holds the image, compared: left alone",
       [](const TempDir &dir) {
         ASSERT_TRUE(gdk_pixbuf_save(square(0xFF0000FF).get(), dir.file("out/piece.png").c_str(),
                                     "png", nullptr, "compression", "1", nullptr));
       },
       0,
       [&](const TempDir &dir, const struct stat &before) {
         const struct stat after = status_of(piece(dir));
         // Writing in place would keep the inode but move the modification time, so both are
         // compared, the time down to its nanoseconds.
         EXPECT_EQ(after.st_ino, before.st_ino);
         EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
         EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
       },
       SaveMode::keep_unchanged},
      {"a file that already holds the image: written again, as every file is",
       [](const TempDir &dir) {
         ASSERT_TRUE(gdk_pixbuf_save(square(0xFF0000FF).get(), dir.file("out/piece.png").c_str(),
                                     "png", nullptr, "compression", "1", nullptr));
       },
       0,
       [&](const TempDir &dir, const struct stat &before) {
         saved_red(dir);
         // This case names no mode, so write_always applies, and a new inode is expected although
         // the contents were already right.
         EXPECT_NE(status_of(piece(dir)).st_ino, before.st_ino);
       }},
      {"a FIFO: refused without blocking",
       [](const TempDir &dir) { mkfifo(dir.file("out/piece.png").c_str(), 0644); }, EINVAL,
       [&](const TempDir &dir, const struct stat &) {
         // Opening a FIFO with no process at the other end can block for ever, so a plain open
         // during the save could hang the test.
         EXPECT_TRUE(S_ISFIFO(status_of(piece(dir)).st_mode));
       }},
      {"a directory: refused",
       [](const TempDir &dir) { fs::create_directory(dir.file("out/piece.png")); }, EISDIR,
       [&](const TempDir &dir, const struct stat &) { EXPECT_TRUE(fs::is_directory(piece(dir))); }},
      {"a symlink of the user's that leads out: its target replaced",
       [](const TempDir &dir) {
         dir.write("target.png", "old");
         // The link is resolved from out/, so it leads to the parent, outside the directory that
         // is opened for the save.
         fs::create_symlink("../target.png", dir.file("out/piece.png"));
       },
       0,
       [&](const TempDir &dir, const struct stat &) {
         EXPECT_TRUE(fs::is_symlink(piece(dir)));
         EXPECT_EQ(first_pixel(dir.file("target.png")), 0xFF0000FFu);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directory(dir.file("out"));
    c.setup(dir);
    const struct stat before = status_of(piece(dir));
    // Opened after the setup because opening records whether the directory is empty, which here is
    // so only in the new-file case.
    const ElementDirectory out = open_element_directory(dir.file("out").c_str());
    // Cleared so that an error left by the setup cannot pass for the expected one.
    errno = 0;
    const bool saved = save_pixbuf_beneath(out, "piece.png", square(0xFF0000FF).get(), "png",
                                           nullptr, nullptr, c.mode);
    EXPECT_EQ(saved, c.error == 0);
    if (c.error) {
      EXPECT_EQ(errno, c.error);
    }
    c.check(dir, before);
    EXPECT_EQ(entries(dir.file("out")).find(".layout-"), std::string::npos)
        << entries(dir.file("out"));
  }
}

// A symlink that another user owns and that leads out is never written
// through.
TEST(SavePixbufBeneath, ASymlinkOfAnotherUserThatLeadsOutIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIP: a link of another user needs root (lchown)";
  TempDir dir;
  fs::create_directory(dir.file("out"));
  dir.write("victim.png", "keep");
  fs::create_symlink("../victim.png", dir.file("out/piece.png"));
  // lchown changes the owner of the link itself; chown would follow it to victim.png.
  ASSERT_EQ(lchown(dir.file("out/piece.png").c_str(), 65534, 65534), 0);
  const ElementDirectory out = open_element_directory(dir.file("out").c_str());
  errno = 0;
  EXPECT_FALSE(
      save_pixbuf_beneath(out, "piece.png", square(0xFF0000FF).get(), "png", nullptr, nullptr));
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(read_file(dir.file("victim.png")), "keep");
}

// In a directory that held nothing when it was opened, new files are linked
// in without a look; a name made since is saved over all the same, so the
// later save of one name stays.
TEST(SavePixbufBeneath, ADirectoryThatWasEmptyTakesEachNameOnce) {
  TempDir dir;
  const ElementDirectory out = open_element_directory(dir.path().c_str());
  EXPECT_TRUE(out.empty_when_opened);
  // The second round finds the file that the first one made, while `out` still says that the
  // directory was empty; blue must win.
  for (guint32 colour : {0xFF0000FFu, 0x0000FFFFu})
    EXPECT_TRUE(
        save_pixbuf_beneath(out, "twice.png", square(colour).get(), "png", nullptr, nullptr));
  dir.write("made-since.png", "another program's");
  EXPECT_TRUE(save_pixbuf_beneath(out, "made-since.png", square(0x00FF00FF).get(), "png", nullptr,
                                  nullptr));
  EXPECT_EQ(first_pixel(dir.file("twice.png")), 0x0000FFFFu);
  EXPECT_EQ(first_pixel(dir.file("made-since.png")), 0x00FF00FFu);
  EXPECT_EQ(entries(dir.path()), "made-since.png twice.png ");
  EXPECT_FALSE(open_element_directory(dir.path().c_str()).empty_when_opened);
}

TEST(SavePixbuf, AFailedSaveKeepsTheOldFileAndLeavesNothingBehind) {
  TempDir dir;
  const std::string path = dir.write("piece.png", "old contents");
  PixbufPtr pixbuf = square(0xFF0000FF);
  EXPECT_FALSE(save_pixbuf(pixbuf.get(), path.c_str(), "no-such-format", nullptr, nullptr));
  EXPECT_EQ(read_file(path), "old contents");
  fs::create_directory(dir.file("taken"));
  EXPECT_FALSE(save_pixbuf(pixbuf.get(), dir.file("taken").c_str(), "png", nullptr, nullptr));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(
      save_pixbuf(pixbuf.get(), dir.file("missing/piece.png").c_str(), "png", nullptr, nullptr));
  // The trailing slash asks for a directory that does not exist, so no file called "new" may
  // appear.
  EXPECT_FALSE(save_pixbuf(pixbuf.get(), dir.file("new/").c_str(), "png", nullptr, nullptr));
  // The exact list also shows that the failed saves left no temporary file and did not make the
  // missing directory.
  EXPECT_EQ(entries(dir.path()), "piece.png taken ");

  EXPECT_TRUE(save_pixbuf(pixbuf.get(), path.c_str(), "png", nullptr, nullptr));
  EXPECT_EQ(first_pixel(path), 0xFF0000FFu);
  EXPECT_EQ(entries(dir.path()).find(".layout-"), std::string::npos);
}

TEST(SavePixbufBeneath, SavesFromSeveralThreadsAtOnce) {
  TempDir dir;
  const ElementDirectory out = open_element_directory(dir.path().c_str());
  PixbufPtr red = square(0xFF0000FF), blue = square(0x0000FFFF);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; i++) {
        // Every thread also saves over one shared name, in turns of colour.
        const std::string own = "piece-" + std::to_string(t) + "-" + std::to_string(i) + ".png";
        // Neighbouring threads take opposite colours in the same round: t = 0, i = 0 gives blue,
        // and t = 1, i = 0 gives red.
        GdkPixbuf *image = (t + i) % 2 ? red.get() : blue.get();
        if (!save_pixbuf_beneath(out, own.c_str(), image, "png", nullptr, nullptr)) failures++;
        if (!save_pixbuf_beneath(out, "shared.png", image, "png", nullptr, nullptr)) failures++;
      }
    });
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // Which thread saves last is not fixed, so either colour is right, but the file must decode to
  // one of them.
  const guint32 shared = first_pixel(dir.file("shared.png"));
  EXPECT_TRUE(shared == 0xFF0000FFu || shared == 0x0000FFFFu) << shared;
  int files = 0;
  for (const auto &entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".layout-", 0), std::string::npos);
    files++;
  }
  // Eight threads with 20 names of their own make 160 files, and shared.png adds one, however
  // often it was saved.
  EXPECT_EQ(files, 8 * 20 + 1);
}

}  // namespace
