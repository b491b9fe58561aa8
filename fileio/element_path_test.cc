/*
 * Builds a scratch tree of files, folders, symlinks and a FIFO, then checks where element names
 * lead in it and which errno refuses them. The tables of names run through both the kernel lookup
 * and the walk, with the same expected rows, so a difference between the two shows up as a
 * failure. Folders are compared by device and inode, because the lookups hand back descriptors and
 * not paths. Rows about links of another user need root, as only root can give a link away.
 */
#include "fileio/element_path.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The check is on the text alone, so no tree is needed. "icons/.." counts as leaving although it
// would only lead back to the directory, while "..logo.png" and "..." pass because the dots are
// not a whole component.
TEST(ElementNameLeavesDirectory, OnlyADotDotComponentLeaves) {
  const struct {
    const char *name;
    bool leaves;
  } cases[] = {
      {"logo.png", false},      {"icons/logo.png", false},
      {"/etc/passwd", false},   {"./logo.png", false},
      {"..logo.png", false},    {"logo..png", false},
      {"a/..b/c", false},       {"", false},
      {"...", false},           {"..", true},
      {"../logo.png", true},    {"icons/../../logo.png", true},
      {"icons/..", true},       {"a//../b", true},
      {"/../etc/passwd", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(element_name_leaves_directory(c.name), c.leaves);
  }
}

// The user and group that own the links of someone else: nobody.
constexpr uid_t kOtherUser = 65534;

// out/ holds the element files; outside/ and beyond/ sit beside it. The
// links are the test's own, so the user's; those whose names start with
// "others" belong to another user where the test may give them one (as
// root).
struct Tree {
  // Declared before `root`, whose initializer calls dir.file(): members are initialized in the
  // order of their declaration.
  TempDir dir;
  std::string root = dir.file("out");
  // Starts as whether the process is root, and is cleared when any lchown fails. Tests look at it
  // before they expect a link of another user to be refused.
  bool others_made = geteuid() == 0;

  // A relative target counts from the folder that holds its link: out/sub/out_by_up with
  // "../../outside" climbs from out/sub to the scratch directory and then into outside. "chain"
  // goes through two more links, dir_link to out/sub and up_link from there to out/a.png.
  Tree() {
    fs::create_directories(root + "/sub");
    fs::create_directories(dir.file("outside"));
    fs::create_directories(dir.file("beyond"));
    dir.write("out/a.png", "a");
    dir.write("out/sub/b.png", "b");
    dir.write("outside/secret.png", "secret");
    dir.write("beyond/far.png", "far");
    const struct {
      const char *link, *target;
    } links[] = {
        {"out/in_link", "a.png"},
        {"out/sub/up_link", "../a.png"},
        {"out/dir_link", "sub"},
        {"out/chain", "dir_link/up_link"},
        {"out/dangling", "missing.png"},
        {"out/out_dir", "../outside"},
        {"out/out_file", "../outside/secret.png"},
        {"out/out_new", "../outside/new.png"},
        {"out/sub/out_by_up", "../../outside"},
        {"out/abs_link", "/etc/passwd"},
        {"out/abs_dir", "/tmp"},
        {"out/loop1", "loop2"},
        {"out/loop2", "loop1"},
        {"out/others_in", "a.png"},
        {"out/others_dir_in", "sub"},
        {"out/others_out_dir", "../outside"},
        {"out/others_out_file", "../outside/secret.png"},
        {"out/sub/others_up", "../../outside"},
        {"out/others_abs", "/etc/passwd"},
        {"out/others_chain", "out_dir/secret.png"},
        {"outside/others_beyond", "../beyond/far.png"},
        {"outside/others_next", "secret.png"},
    };
    for (const auto &l : links) {
      fs::create_symlink(l.target, dir.file(l.link));
      // The slash in "/others_" ties the match to the start of a component, so links in out/sub
      // and outside are found too. lchown changes the link itself; chown would follow it and
      // change the owner of the target, which for others_abs is /etc/passwd.
      if (others_made && strstr(l.link, "/others_") != nullptr &&
          lchown(dir.file(l.link).c_str(), kOtherUser, kOtherUser) != 0)
        others_made = false;
    }
    // Absolute ones that name the directory, one of them climbing out again.
    fs::create_symlink(root + "/../outside/secret.png", root + "/abs_up");
    // These targets hold the scratch path, known only at run time. Both begin with the directory's
    // own absolute name, but others_abs_up then leaves it by "..", so a matching prefix alone must
    // not be enough to let it through.
    for (const char *name : {"others_abs_in", "others_abs_up"}) {
      fs::create_symlink(
          std::string(name) == "others_abs_in" ? root + "/a.png" : root + "/../outside/secret.png",
          root + "/" + name);
      if (others_made && lchown((root + "/" + name).c_str(), kOtherUser, kOtherUser) != 0)
        others_made = false;
    }
    // Nobody ever opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test instead of failing it.
    mkfifo((root + "/fifo").c_str(), 0644);
  }

  // Whether `fd` is the directory at `where`: absolute, or relative to the
  // scratch directory.
  bool is_directory(int fd, const std::string &where) const {
    // Inode numbers are unique only within one file system, hence the device is compared as well.
    // stat follows symlinks, so `where` may itself be reached through one.
    const std::string path = where[0] == '/' ? where : dir.file(where);
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  }
};

const BeneathLookup kLookups[] = {BeneathLookup::kernel, BeneathLookup::walk};

// For a row with an error, `parent` and `leaf` are null and must not be read; expect_resolved goes
// on to the next row before it gets to them.
struct ResolveCase {
  const char *name;
  int error;           // 0 when it resolves
  const char *parent;  // absolute, or relative to the scratch directory
  const char *leaf;
  bool exists;
};

// Returns void because the ASSERT macros leave the function with a plain return. A failed one ends
// the remaining rows, not just its own.
void expect_resolved(const Tree &tree, const ResolveCase *cases, std::size_t count) {
  const ElementDirectory directory = open_element_directory(tree.root.c_str());
  ASSERT_TRUE(directory.fd);
  // Both lookups share one ElementDirectory, so the walk runs with whatever folders the kernel
  // round left open in it.
  for (BeneathLookup lookup : kLookups) {
    for (const ResolveCase &c : std::vector<ResolveCase>(cases, cases + count)) {
      SCOPED_TRACE(std::string(c.name) + (lookup == BeneathLookup::walk ? " (walk)" : ""));
      ElementTarget target;
      // Cleared so that an errno left by an earlier row cannot pass for the one expected here.
      errno = 0;
      const bool resolved = resolve_beneath(directory, c.name, &target, lookup);
      if (c.error != 0) {
        EXPECT_FALSE(resolved);
        EXPECT_EQ(errno, c.error) << strerror(errno);
        continue;
      }
      ASSERT_TRUE(resolved) << strerror(errno);
      // The descriptor may be one that `directory` keeps open, so `directory` has to outlive every
      // target.
      EXPECT_TRUE(tree.is_directory(target.parent.get(), c.parent));
      EXPECT_EQ(target.leaf, c.leaf);
      // A missing last component is still a success: "dangling" gives the folder out and the leaf
      // missing.png, with `exists` false.
      EXPECT_EQ(target.exists, c.exists);
    }
  }
}

// The names themselves stay beneath the directory; the user's links lead
// wherever they point.
TEST(ResolveBeneath, NamesStayBeneathAndTheUsersLinksAreFollowed) {
  // "../a.png" is refused with no link involved, while out_dir/secret.png may leave because the
  // link is the user's. The abs_link and abs_dir rows use the machine's own tree: /etc/passwd must
  // exist and /tmp/x.png must not.
  const ResolveCase cases[] = {
      {"a.png", 0, "out", "a.png", true},
      {"/a.png", 0, "out", "a.png", true},
      {"sub/b.png", 0, "out/sub", "b.png", true},
      {".//sub/./b.png", 0, "out/sub", "b.png", true},
      {"new.png", 0, "out", "new.png", false},
      {"in_link", 0, "out", "a.png", true},
      {"sub/up_link", 0, "out", "a.png", true},
      {"dir_link/b.png", 0, "out/sub", "b.png", true},
      {"dir_link/new.png", 0, "out/sub", "new.png", false},
      {"dir_link/../a.png", 0, "out", "a.png", true},
      {"chain", 0, "out", "a.png", true},
      {"dangling", 0, "out", "missing.png", false},
      {"fifo", 0, "out", "fifo", true},
      {"out_dir/secret.png", 0, "outside", "secret.png", true},
      {"out_dir/new.png", 0, "outside", "new.png", false},
      {"out_file", 0, "outside", "secret.png", true},
      {"out_new", 0, "outside", "new.png", false},
      {"sub/out_by_up/secret.png", 0, "outside", "secret.png", true},
      {"abs_link", 0, "/etc", "passwd", true},
      {"abs_dir/x.png", 0, "/tmp", "x.png", false},
      {"abs_up", 0, "outside", "secret.png", true},
      {"../a.png", EXDEV, nullptr, nullptr, false},
      {"sub/../../outside/secret.png", EXDEV, nullptr, nullptr, false},
      {"loop1", ELOOP, nullptr, nullptr, false},
      {"missing/x.png", ENOENT, nullptr, nullptr, false},
      {"a.png/x.png", ENOTDIR, nullptr, nullptr, false},
      {"sub/", EISDIR, nullptr, nullptr, false},
      {"", EISDIR, nullptr, nullptr, false},
      {".", EISDIR, nullptr, nullptr, false},
  };
  Tree tree;
  expect_resolved(tree, cases, std::size(cases));
}

// Links that someone else owns are followed only while they stay beneath
// the directory, or beneath the place that a link of the user's led to.
TEST(ResolveBeneath, LinksThatOthersOwnStayBeneath) {
  Tree tree;
  // Without another owner these links would count as the user's own, and the EXDEV rows would
  // resolve.
  if (!tree.others_made) GTEST_SKIP() << "SKIP: links of another user need root (lchown)";
  // others_chain leads to out_dir/secret.png, which is still beneath out; the user's out_dir then
  // moves the place to outside. From there others_next stays within outside and is followed, but
  // others_beyond climbs to beyond and is refused.
  const ResolveCase cases[] = {
      {"others_in", 0, "out", "a.png", true},
      {"others_dir_in/b.png", 0, "out/sub", "b.png", true},
      {"others_abs_in", 0, "out", "a.png", true},
      {"others_chain", 0, "outside", "secret.png", true},
      {"out_dir/others_next", 0, "outside", "secret.png", true},
      {"others_out_dir/secret.png", EXDEV, nullptr, nullptr, false},
      {"others_out_dir/new.png", EXDEV, nullptr, nullptr, false},
      {"others_out_file", EXDEV, nullptr, nullptr, false},
      {"sub/others_up/secret.png", EXDEV, nullptr, nullptr, false},
      {"others_abs", EXDEV, nullptr, nullptr, false},
      {"others_abs_up", EXDEV, nullptr, nullptr, false},
      {"out_dir/others_beyond", EXDEV, nullptr, nullptr, false},
  };
  expect_resolved(tree, cases, std::size(cases));
}

// Each folder is opened once and kept, up to a bound; the folders beyond it
// are opened for each lookup. Either way a name resolves to its folder,
// however often it is looked up.
TEST(ResolveBeneath, ManyFoldersEachTheirOwn) {
  TempDir dir;
  // With a bound of 64 this makes 72 folders, so at least eight of them cannot be kept open.
  const std::size_t folders = OpenedDirectories::kMostOpenedDirectories + 8;
  for (std::size_t i = 0; i < folders; i++)
    fs::create_directories(dir.file("f" + std::to_string(i) + "/sub"));
  const ElementDirectory directory = open_element_directory(dir.path().c_str());
  // The second round asks again for every folder, both those kept since the first and those that
  // must be opened anew.
  for (int round = 0; round < 2; round++) {
    for (std::size_t i = 0; i < folders; i++) {
      const std::string folder = "f" + std::to_string(i) + "/sub";
      SCOPED_TRACE(folder);
      ElementTarget target;
      // x.png is never made; resolving it still yields the folder that would hold it.
      ASSERT_TRUE(resolve_beneath(directory, (folder + "/x.png").c_str(), &target));
      struct stat a, b;
      ASSERT_EQ(fstat(target.parent.get(), &a), 0);
      ASSERT_EQ(stat(dir.file(folder).c_str(), &b), 0);
      EXPECT_EQ(a.st_ino, b.st_ino);
    }
  }
}

// A folder and a FIFO give different errors, EISDIR and EINVAL, also when a link leads to the
// folder. "dangling" resolves as a name but has nothing to open, hence ENOENT.
TEST(OpenElementFile, OpensOnlyRegularFilesBeneathTheDirectory) {
  const struct {
    const char *name;
    const char *contents;  // null when it must fail
    int error;
  } cases[] = {
      {"a.png", "a", 0},
      {"in_link", "a", 0},
      {"dir_link/b.png", "b", 0},
      {"fifo", nullptr, EINVAL},
      {"sub", nullptr, EISDIR},
      {"dir_link", nullptr, EISDIR},
      {"missing.png", nullptr, ENOENT},
      {"dangling", nullptr, ENOENT},
      {"missing/x.png", nullptr, ENOENT},
      {"a.png/x", nullptr, ENOTDIR},
      {"out_file", "secret", 0},
  };
  Tree tree;
  const ElementDirectory directory = open_element_directory(tree.root.c_str());
  for (BeneathLookup lookup : kLookups) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (lookup == BeneathLookup::walk ? " (walk)" : ""));
      errno = 0;
      UniqueFd file = open_element_file(directory, c.name, lookup);
      if (c.contents == nullptr) {
        EXPECT_FALSE(file);
        EXPECT_EQ(errno, c.error) << strerror(errno);
        continue;
      }
      ASSERT_TRUE(file) << strerror(errno);
      char buffer[16] = {};
      // At most 15 of the 16 zeroed bytes are filled, so the buffer stays NUL-terminated for the
      // string comparison.
      EXPECT_EQ(read(file.get(), buffer, sizeof buffer - 1), ssize_t(strlen(c.contents)));
      EXPECT_STREQ(buffer, c.contents);
    }
    if (tree.others_made) {
      EXPECT_FALSE(open_element_file(directory, "others_out_file", lookup));
      EXPECT_EQ(errno, EXDEV);
    }
  }
}

TEST(OpenElementDirectory, DefaultsAndFailures) {
  Tree tree;
  // The working directory belongs to the whole process, so it is put back before the test goes on
  // and before the tree is removed.
  const std::string previous = fs::current_path();
  fs::current_path(tree.root);
  for (const char *name : {static_cast<const char *>(nullptr), "", "./", "."}) {
    SCOPED_TRACE(name ? name : "(null)");
    const ElementDirectory directory = open_element_directory(name);
    EXPECT_TRUE(tree.is_directory(directory.fd.get(), "out"));
  }
  fs::current_path(previous);

  const ElementDirectory missing = open_element_directory(tree.dir.file("nowhere").c_str());
  EXPECT_FALSE(missing.fd);
  EXPECT_EQ(missing.error, ENOENT);
  const ElementDirectory file = open_element_directory((tree.root + "/a.png").c_str());
  EXPECT_EQ(file.error, ENOTDIR);
  // Every name beneath a directory that could not be opened fails as it did.
  ElementTarget target;
  // The open that failed last gave ENOTDIR, so ENOENT here shows that the lookup reports the error
  // of the directory it was given, not the latest one.
  EXPECT_FALSE(resolve_beneath(missing, "a.png", &target));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(open_element_file(file, "a.png"));
  EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
