// The layout tools on file systems unlike the test machine's own: a small
// FUSE file system without unnamed files or fallocate, with a quota, one that
// ignores case, and tmpfs. Each case mounts them in a private mount namespace
// of its own (sandbox.h), so nothing shows outside it; the cases need root,
// and fail where they cannot run.
#include "tests/support/images.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Shell functions for the scripts: /dev/fuse in the private /dev, and
// mount_limited DIRECTORY OPTION..., which mounts limited_fs ($LIMITED_FS)
// there and waits until it is mounted.
const char kLimitedFs[] = R"sh(
mknod -m 666 /dev/fuse c 10 229
mount_limited() {
  where=$1
  shift
  "$LIMITED_FS" "$where" -f "$@" > /dev/null 2>> limited_fs.log &
  # However the script ends, the file system ends with it.
  trap "umount -l '$where' 2> /dev/null" EXIT
  tries=0
  until grep -q " $(pwd)/$where " /proc/self/mountinfo; do
    tries=$((tries + 1))
    if [ $tries -gt 600 ]; then
      echo "limited_fs did not mount:" >&2
      cat limited_fs.log >&2
      exit 97
    fi
    sleep 0.05
  done
}
)sh";

constexpr int kSide = 48;

// Flat for shade 0, noise otherwise: replacing a flat piece takes room.
Rgba area_pixel(int x, int y, int shade) {
  if (shade == 0) return {guint8(x / kSide * 20), 100, 50, 255};
  return noise_pixel(x, y, shade);
}

struct Scene {
  TempDir dir;
  int width, height;

  // `elements` name pieces of the layout, which is painted in shade 0
  // (layout.png) and 1 (changed.png).
  Scene(const std::string &elements, int width, int height) : width(width), height(height) {
    if (!private_mounts_unavailable().empty())
      ADD_FAILURE() << "no private mount namespace: " << private_mounts_unavailable();
    dir.write("layout.ini", "[Main]\nTemplateWidth=" + std::to_string(width) + "\nTemplateHeight=" +
                                std::to_string(height) + "\n[Elements]\n" + elements);
    for (int shade : {0, 1}) paint(shade ? "changed.png" : "layout.png", shade);
    fs::create_directory(dir.file("out"));
  }
  void paint(const std::string &name, int shade) const {
    save_png(
        make_image(width, height, false, [shade](int x, int y) { return area_pixel(x, y, shade); })
            .get(),
        dir.file(name));
  }
  // Runs `script` in the scene's directory with the variables LIMITED_FS,
  // SLICER and, from `words`, $1, $2…
  ProgramResult run(const std::string &script, const std::vector<std::string> &words = {}) const {
    std::vector<std::string> arguments{dir.path(), LIMITED_FS_PATH, SLICER_PATH};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return run_with_private_mounts("cd \"$1\" || exit 99\nLIMITED_FS=$2\nSLICER=$3\nshift 3\n" +
                                       std::string(kLimitedFs) + script,
                                   arguments, dir.path());
  }
  std::string file(const std::string &name) const { return dir.file(name); }
};

// Whether the piece file holds, whole, the area at (x, y) of the layout of
// `shade`, `side` pixels square.
bool holds_area(const std::string &path, int x, int y, int shade, int side = kSide) {
  const PixbufPtr piece = load_image_if_whole(path);
  return piece && image_is(piece.get(), side, side,
                           [&](int px, int py) { return area_pixel(x + px, y + py, shade); });
}

std::string row_of_pieces(const std::string &prefix, int count, int y) {
  std::string elements;
  for (int i = 0; i < count; i++)
    elements += prefix + std::to_string(i) + ".png=" + std::to_string(i * kSide) + "," +
                std::to_string(y) + ",48,48\n";
  return elements;
}

TEST(FileSystems, WithoutRoomToReserveEveryPieceStaysWhole) {
  constexpr int kPieces = 12;
  Scene scene(row_of_pieces("p", kPieces, 0) + "linked.png=0,48,48,48\n", kPieces * kSide,
              2 * kSide);
  // Sliced once while there is room; filled up but for room for about two
  // new pieces, sliced again from a layout that changes every piece.
  ProgramResult run = scene.run(R"sh(
mount_limited out --quota=262144 || exit 96
"$SLICER" layout.ini layout.png out > /dev/null || exit 98
ln out/linked.png out/linked-too.png
cat /dev/zero > out/filler 2> /dev/null
truncate -s -16K out/filler
"$SLICER" layout.ini changed.png out > sliced.log 2>&1
echo "slicer $?" >&2
rm out/filler
mkdir after
cp out/* after/
ls -a out > names
umount out
)sh");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "slicer 128\n");
  int replaced = 0;
  for (int i = 0; i < kPieces; i++) {
    const std::string piece = scene.file("after/p" + std::to_string(i) + ".png");
    const bool is_new = holds_area(piece, i * kSide, 0, 1);
    EXPECT_TRUE(is_new || holds_area(piece, i * kSide, 0, 0)) << piece << " is not whole";
    replaced += is_new;
  }
  EXPECT_GT(replaced, 0) << "the room left should take a piece or two";
  EXPECT_LT(replaced, kPieces) << "the file system should have filled up";
  // Written in place, since it has two links: whole too.
  EXPECT_TRUE(holds_area(scene.file("after/linked.png"), 0, kSide, 0) ||
              holds_area(scene.file("after/linked.png"), 0, kSide, 1));
  EXPECT_EQ(read_file(scene.file("after/linked.png")),
            read_file(scene.file("after/linked-too.png")));
  EXPECT_EQ(read_file(scene.file("names")).find(".layout-"), std::string::npos)
      << read_file(scene.file("names"));
}

TEST(FileSystems, ASparseHardLinkedPieceOnAFullTmpfsIsLeftWhole) {
  Scene scene("s.png=0,0,48,48\n", kSide, kSide);
  // The old file: its PNG, then a hole to 192 KiB, which writing over needs
  // room for.
  ProgramResult run = scene.run(R"sh(
mount -t tmpfs -o size=512k layout-test-sparse out || exit 96
"$SLICER" layout.ini layout.png out > /dev/null || exit 98
ln out/s.png out/s-too.png
truncate -s 192K out/s.png
cp out/s.png before.png
cat /dev/zero > out/filler 2> /dev/null
"$SLICER" layout.ini changed.png out > sliced.log 2>&1
echo "slicer $?" >&2
cp out/s.png after.png
)sh");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "slicer 128\n");
  EXPECT_EQ(read_file(scene.file("after.png")), read_file(scene.file("before.png")));
}

TEST(FileSystems, NamesThatFoldToOneNeverOverlapWhateverTheirInodes) {
  constexpr int kPairs = 24;
  // p<i>.png, 96 pixels square, and right after it P<i>.png, 48 square and
  // quicker to write, from another area: with one job the later one stays.
  std::string elements;
  for (int i = 0; i < kPairs; i++) {
    const std::string x = std::to_string(i * 2 * kSide);
    elements += "p" + std::to_string(i) + ".png=" + x + ",0,96,96\n";
    elements += "P" + std::to_string(i) + ".png=" + x + ",96,48,48\n";
  }
  Scene scene(elements, kPairs * 2 * kSide, 3 * kSide);
  ProgramResult run = scene.run(R"sh(
mount_limited out --quota=67108864 --fold-case || exit 96
"$SLICER" layout.ini layout.png out > /dev/null || exit 98
[ "$(stat -c %i out/p0.png)" != "$(stat -c %i out/P0.png)" ] || echo "one inode for both names" >&2
"$SLICER" -j16 layout.ini changed.png out > sliced.log 2>&1
echo "slicer $?" >&2
mkdir after
for i in $(seq 0 23); do cp "out/p$i.png" "after/$i.png"; done
umount out
)sh");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "slicer 0\n");
  for (int i = 0; i < kPairs; i++)
    EXPECT_TRUE(
        holds_area(scene.file("after/" + std::to_string(i) + ".png"), i * 2 * kSide, 2 * kSide, 1))
        << "P" << i << ".png";
}

TEST(FileSystems, AReplacedPieceKeepsItsExtendedAttributesAndAcl) {
  // tmpfs has unnamed files, limited_fs has none: the new file is made
  // either way, and gets the old one's attributes before it replaces it.
  const struct {
    const char *what;
    const char *mount;
  } cases[] = {
      {"tmpfs", "mount -t tmpfs -o size=4m layout-test-attributes out"},
      {"limited_fs", "mount_limited out --quota=4194304"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene("a.png=0,0,48,48\n", kSide, kSide);
    ProgramResult run = scene.run(std::string(c.mount) + R"sh( || exit 96
"$SLICER" layout.ini layout.png out > /dev/null || exit 98
setfacl -m u:1234:rw out/a.png || exit 95
/usr/bin/python3 -c 'import os, sys; os.setxattr(sys.argv[1], "user.theme", b"kept")' out/a.png || exit 94
getfacl -c out/a.png > acl-before
stat -c %i out/a.png > inode-before
"$SLICER" layout.ini changed.png out > sliced.log 2>&1
echo "slicer $?" >&2
getfacl -c out/a.png > acl-after
stat -c %i out/a.png > inode-after
/usr/bin/python3 -c 'import os, sys; print(os.getxattr(sys.argv[1], "user.theme").decode())' out/a.png > theme-after
cp out/a.png after.png
umount out
)sh");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "slicer 0\n");
    EXPECT_TRUE(holds_area(scene.file("after.png"), 0, 0, 1));
    EXPECT_NE(read_file(scene.file("inode-after")), read_file(scene.file("inode-before")))
        << "replaced, not written in place";
    EXPECT_NE(read_file(scene.file("acl-before")).find("user:1234:rw-"), std::string::npos);
    EXPECT_EQ(read_file(scene.file("acl-after")), read_file(scene.file("acl-before")));
    EXPECT_EQ(read_file(scene.file("theme-after")), "kept\n");
  }
}

// A piece at a name that cannot be renamed over is written in place: a bind
// mount's target (EBUSY), as a container or a build sandbox mounts a file,
// and a file system that renames no file onto another (EXDEV).
TEST(FileSystems, APieceThatCannotBeRenamedOverIsWrittenInPlace) {
  const struct {
    const char *what;
    const char *setup;  // makes out/a.png, the file that gets the piece
  } cases[] = {
      {"a bind mount's target", R"sh(
mkdir elsewhere
"$SLICER" layout.ini layout.png elsewhere > /dev/null || exit 98
touch out/a.png
mount --bind elsewhere/a.png out/a.png || exit 96
)sh"},
      {"a file system that renames no file onto another", R"sh(
mount_limited out --quota=4194304 --no-rename-over || exit 96
"$SLICER" layout.ini layout.png out > /dev/null || exit 98
)sh"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene("a.png=0,0,48,48\n", kSide, kSide);
    ProgramResult run = scene.run(std::string(c.setup) + R"sh(
stat -c %i out/a.png > inode-before
"$SLICER" layout.ini changed.png out > sliced.log 2>&1
echo "slicer $?" >&2
stat -c %i out/a.png > inode-after
cp out/a.png after.png
ls -a out > names
)sh");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "slicer 0\n");
    EXPECT_TRUE(holds_area(scene.file("after.png"), 0, 0, 1));
    EXPECT_EQ(read_file(scene.file("inode-after")), read_file(scene.file("inode-before")));
    EXPECT_EQ(read_file(scene.file("names")).find(".layout-"), std::string::npos)
        << read_file(scene.file("names"));
  }
}

}  // namespace
