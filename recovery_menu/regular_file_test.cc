#include "recovery_menu/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Each test has a folder of its own: the test runner starts them side by side,
// and one test's set-up must not rewrite a file the other is reading.
class RegularFileTest : public testing::Test {
 protected:
  std::string folder_;
  std::string path(const char *name) { return folder_ + "/" + name; }
  void SetUp() override {
    std::string pattern = testing::TempDir() + "regular_file_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::ofstream(path("regular")) << "1,2,L|c\n";
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(path("regular").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
  }
  void TearDown() override {
    if (folder_.empty()) return;
    for (const char *name : {"regular", "fifo", "link"}) unlink(path(name).c_str());
    rmdir(path("folder").c_str());
    rmdir(folder_.c_str());
  }
};

TEST_F(RegularFileTest, OpensRegularFilesAndLinksToThem) {
  for (const char *name : {"regular", "link"}) {
    const StdioFile file = open_regular_file(path(name).c_str());
    ASSERT_TRUE(file) << name;
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, file.get()), 8u) << name;
  }
}

// A FIFO without a writer would block opening, a device like /dev/zero would
// never end: neither is read, nor a folder or a missing file.
TEST_F(RegularFileTest, RefusesAnythingButARegularFile) {
  for (const std::string &refused :
       {path("fifo"), std::string("/dev/zero"), path("folder"), path("missing")}) {
    EXPECT_FALSE(open_regular_file(refused.c_str())) << refused;
  }
}

}  // namespace
