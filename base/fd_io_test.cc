/*
 * Runs the descriptor helpers against real files, a pipe and a symlink, and checks both the
 * results and the errno left by failures. The symlink test carries one link counter through its
 * calls, as a lookup would, then sets it just below the limit. The byte-order test needs no
 * descriptor.
 */
#include "base/fd_io.h"

#include "base/unique_fd.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

TEST(FdIo, WholeWritesAndReadsAtOffsets) {
  TempDir dir;
  const std::string path = dir.file("file");
  const UniqueFd file(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_TRUE(file);
  const std::string text(100000, 'x');  // more than one write may take at once on a pipe
  ASSERT_TRUE(write_all(file.get(), text.data(), text.size()));
  // The file position now stands at 100000, yet the four bytes must land at the start and leave
  // the length unchanged.
  ASSERT_TRUE(write_all_at(file.get(), "head", 4, 0));
  EXPECT_EQ(read_file(path), "head" + text.substr(4));

  char buffer[8];
  // Offset 2 skips "he", which leaves "ad" and six of the x's.
  EXPECT_EQ(read_at(file.get(), buffer, sizeof buffer, 2), 8);
  EXPECT_EQ(std::string(buffer, 8), "adxxxxxx");
  // Only 100000 - 99996 = 4 bytes are left, so a short count comes back rather than an error.
  EXPECT_EQ(read_at(file.get(), buffer, sizeof buffer, 99996), 4);
  EXPECT_EQ(read_at(file.get(), buffer, sizeof buffer, 100000), 0);
  EXPECT_TRUE(read_exactly_at(file.get(), buffer, 4, 99996));
  EXPECT_FALSE(read_exactly_at(file.get(), buffer, 5, 99996));  // the file ends first
  EXPECT_EQ(read_at(-1, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(FdIo, WritesToAPipeReachItsReader) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const UniqueFd reader(ends[0]), writer(ends[1]);
  // Five bytes fit in the pipe's buffer, so one thread can write and then read without blocking.
  ASSERT_TRUE(write_all(writer.get(), "piped", 5));
  char buffer[5];
  ASSERT_EQ(read(reader.get(), buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "piped");
  EXPECT_FALSE(write_all_at(writer.get(), "x", 1, 0));  // a pipe has no offsets
  EXPECT_EQ(errno, ESPIPE);
}

TEST(FdIo, FollowSymlinkCountsTheLinksOfOneLookup) {
  TempDir dir;
  ASSERT_EQ(symlink("target/of the link", dir.file("link").c_str()), 0);
  dir.write("file", "");
  const UniqueFd directory(open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string target;
  int links = 0;
  ASSERT_TRUE(follow_symlink(directory.get(), "link", &links, &target));
  EXPECT_EQ(target, "target/of the link");
  EXPECT_EQ(links, 1);
  // By path, and through a descriptor of the link itself.
  EXPECT_TRUE(follow_symlink(AT_FDCWD, dir.file("link").c_str(), &links, &target));
  // O_NOFOLLOW with O_PATH opens the link itself; following it would fail, as its target does not
  // exist.
  const UniqueFd link(open(dir.file("link").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  EXPECT_TRUE(follow_symlink(link.get(), "", &links, &target));
  EXPECT_EQ(target, "target/of the link");

  EXPECT_FALSE(follow_symlink(directory.get(), "file", &links, &target));
  EXPECT_EQ(errno, EINVAL);  // not a symlink
  // The first call raises the count to 40, which is still allowed, and the second to 41.
  links = 39;
  EXPECT_TRUE(follow_symlink(directory.get(), "link", &links, &target));
  EXPECT_FALSE(follow_symlink(directory.get(), "link", &links, &target));
  EXPECT_EQ(errno, ELOOP);  // the 41st symlink of one lookup
}

TEST(FdIo, BigEndianNumbers) {
  // The fifth byte lets the second read start one byte in, at an address that need not be aligned.
  const std::uint8_t bytes[] = {0x89, 0x50, 0x4E, 0x47, 0x00};
  EXPECT_EQ(read_be32(bytes), 0x89504E47u);
  EXPECT_EQ(read_be32(bytes + 1), 0x504E4700u);
}

}  // namespace
