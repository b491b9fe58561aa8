/*
 * Checks lookups beneath a directory against a real tree of files, symlinks and a FIFO made in a
 * temporary directory. Tables pair each name with its expected outcome and run through
 * resolve_beneath and open_element_file, once per lookup method, so both methods have to give the
 * same targets and the same errno. The check for ".." in a name works on text alone and needs no
 * tree. The test for opening the directory itself changes the working directory for a while,
 * because relative names depend on it.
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

namespace {

namespace fs = std::filesystem;

// The check compares whole components and never looks at the disk. "..logo.png" and "a/..b/c" pass
// because no component is exactly two dots, while "icons/.." counts as leaving although it would
// only lead back to the starting directory.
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

// out/ holds the element files; outside/ sits beside it.
struct Tree {
  // Must stay above root, whose initializer calls dir.file: members are initialized in the order
  // they are declared.
  TempDir dir;
  std::string root = dir.file("out");

  Tree() {
    fs::create_directories(root + "/sub");
    fs::create_directories(dir.file("outside"));
    dir.write("out/a.png", "a");
    dir.write("out/sub/b.png", "b");
    dir.write("outside/secret.png", "secret");
    const struct {
      const char *link, *target;
    } links[] = {
        {"in_link", "a.png"},
        {"sub/up_link", "../a.png"},
        {"dir_link", "sub"},
        {"chain", "dir_link/up_link"},
        {"dangling", "missing.png"},
        {"out_dir", "../outside"},
        {"out_file", "../outside/secret.png"},
        {"sub/out_by_up", "../../outside"},
        {"abs_link", "/etc/passwd"},
        {"abs_dir", "/tmp"},
        {"loop1", "loop2"},
        {"loop2", "loop1"},
    };
    // A symlink stores its target as plain text, so dangling and looping links can be made without
    // their targets. The directories must exist by now, since some links lie in sub/.
    for (const auto &l : links) fs::create_symlink(l.target, root + "/" + l.link);
    // Opening a FIFO for reading normally waits for a writer, so a lookup that opened it
    // carelessly would hang the test.
    mkfifo((root + "/fifo").c_str(), 0644);
  }

  // Whether `fd` is the directory at `relative` ("" for out/ itself).
  bool is_directory(int fd, const std::string &relative) const {
    // Device and inode together identify a directory whatever path led to it, so a parent reached
    // through dir_link still matches "sub".
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat((root + "/" + relative).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
};

// The kernel pass also reaches the walk in places: when openat2 is not offered, and after EXDEV,
// which is how absolute symlinks get a second look.
const BeneathLookup kLookups[] = {BeneathLookup::kernel, BeneathLookup::walk};

// The "chain" row goes through most steps. Its target dir_link/up_link has the parent dir_link,
// which opens as sub; up_link there points to ../a.png, giving dir_link/../a.png. That parent
// resolves to out/ itself, which leaves the leaf a.png.
TEST(ResolveBeneath, FollowsSymlinksThatStayInsideAndRefusesTheRest) {
  const struct {
    const char *name;
    int error;           // 0 when it resolves
    const char *parent;  // relative to out/
    const char *leaf;
    // A missing last entry is still a success: "dangling" resolves to missing.png with exists
    // false, whereas a missing directory on the way, as in "missing/x.png", is an error.
    bool exists;
  } cases[] = {
      {"a.png", 0, "", "a.png", true},
      {"/a.png", 0, "", "a.png", true},
      {"sub/b.png", 0, "sub", "b.png", true},
      {".//sub/./b.png", 0, "sub", "b.png", true},
      {"new.png", 0, "", "new.png", false},
      {"in_link", 0, "", "a.png", true},
      {"sub/up_link", 0, "", "a.png", true},
      {"dir_link/b.png", 0, "sub", "b.png", true},
      {"dir_link/new.png", 0, "sub", "new.png", false},
      {"dir_link/../a.png", 0, "", "a.png", true},
      {"chain", 0, "", "a.png", true},
      {"dangling", 0, "", "missing.png", false},
      {"fifo", 0, "", "fifo", true},
      {"../a.png", EXDEV, nullptr, nullptr, false},
      {"out_dir/secret.png", EXDEV, nullptr, nullptr, false},
      {"out_dir/new.png", EXDEV, nullptr, nullptr, false},
      {"out_file", EXDEV, nullptr, nullptr, false},
      {"sub/out_by_up/secret.png", EXDEV, nullptr, nullptr, false},
      {"abs_link", EXDEV, nullptr, nullptr, false},
      {"abs_dir/x.png", EXDEV, nullptr, nullptr, false},
      {"loop1", ELOOP, nullptr, nullptr, false},
      {"missing/x.png", ENOENT, nullptr, nullptr, false},
      {"a.png/x.png", ENOTDIR, nullptr, nullptr, false},
      {"sub/", EISDIR, nullptr, nullptr, false},
      {"", EISDIR, nullptr, nullptr, false},
      {".", EISDIR, nullptr, nullptr, false},
  };
  Tree tree;
  const ElementDirectory directory = open_element_directory(tree.root.c_str());
  ASSERT_TRUE(directory.fd);
  for (BeneathLookup lookup : kLookups) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (lookup == BeneathLookup::walk ? " (walk)" : ""));
      ElementTarget target;
      // Cleared so that an errno left by the previous case cannot satisfy the check below.
      errno = 0;
      const bool resolved = resolve_beneath(directory, c.name, &target, lookup);
      if (c.error != 0) {
        EXPECT_FALSE(resolved);
        EXPECT_EQ(errno, c.error) << strerror(errno);
        // Failing rows hold null for parent and leaf, so the checks below must not be reached with
        // them.
        continue;
      }
      ASSERT_TRUE(resolved) << strerror(errno);
      EXPECT_TRUE(tree.is_directory(target.parent.get(), c.parent));
      EXPECT_EQ(target.leaf, c.leaf);
      EXPECT_EQ(target.exists, c.exists);
    }
  }
}

// Opening is stricter than resolving: "fifo" and "dangling" both resolve in the test above, but
// here the first fails with EINVAL for its file type and the second with ENOENT.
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
      {"out_file", nullptr, EXDEV},
      {"abs_link", nullptr, EXDEV},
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
      // Zero-filled, and read one byte short of its size, so the contents stay NUL-terminated for
      // the string comparison.
      char buffer[16] = {};
      EXPECT_EQ(read(file.get(), buffer, sizeof buffer - 1), ssize_t(strlen(c.contents)));
      EXPECT_STREQ(buffer, c.contents);
    }
  }
}

TEST(OpenElementDirectory, DefaultsAndFailures) {
  Tree tree;
  const std::string previous = fs::current_path();
  // From here on, all four spellings in the loop, null and empty included, should open out/.
  fs::current_path(tree.root);
  for (const char *name : {static_cast<const char *>(nullptr), "", "./", "."}) {
    SCOPED_TRACE(name ? name : "(null)");
    const ElementDirectory directory = open_element_directory(name);
    EXPECT_TRUE(tree.is_directory(directory.fd.get(), ""));
  }
  // The working directory belongs to the whole process, so it is put back for later tests. The
  // loop uses EXPECT, not ASSERT, so a failed check does not return before this line.
  fs::current_path(previous);

  const ElementDirectory missing = open_element_directory(tree.dir.file("nowhere").c_str());
  EXPECT_FALSE(missing.fd);
  EXPECT_EQ(missing.error, ENOENT);
  const ElementDirectory file = open_element_directory((tree.root + "/a.png").c_str());
  EXPECT_EQ(file.error, ENOTDIR);
  // Every name beneath a directory that could not be opened fails as it did.
  ElementTarget target;
  // The errno of the failed open was kept in the directory's error field, and resolve_beneath
  // hands it on before it looks at the name.
  EXPECT_FALSE(resolve_beneath(missing, "a.png", &target));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(open_element_file(file, "a.png"));
  EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
