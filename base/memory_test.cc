/*
 * Checks how a process's memory bounds are found, computed and claimed. Two tables of literal file
 * texts go through find_memory_cgroup and then cgroup_room, so their results do not depend on the
 * cgroups of the machine that runs them. The claim test instead uses the live memory_room, and so
 * compares shares of it, not fixed sizes. The last test pins the row arithmetic for pixel buffers.
 */
#include "base/memory.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// The largest 64-bit value serves as the room when no bound applies: for a limit of "max", for the
// huge v1 default and for a usage that cannot be read.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(FindMemoryCgroup, TheProcessesOwnCgroupInsideItsMountedHierarchy) {
  // Only the second line names memory among its options. The cgroup2 line is there to show that a
  // v2 mount does not win over the v1 hierarchy that holds the memory controller.
  const std::string v1_mounts =
      "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
      "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
      "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
  const std::string v2_mount =
      "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
      "rw,nsdelegate,memory_recursiveprot\n";
  const struct {
    const char *what;
    std::string mountinfo, cgroups;
    int version;
    std::string mount, directory;
  } cases[] = {
      {"v1 beside a v2 hierarchy without controllers", v1_mounts,
       "4:memory:/tools/run\n1:cpu:/\n0::/\n", 1, "/sys/fs/cgroup/memory",
       "/sys/fs/cgroup/memory/tools/run"},
      {"v1, controllers mounted together", "36 32 0:33 / /cg rw - cgroup cgroup rw,cpu,memory\n",
       "4:cpu,memory:/a\n", 1, "/cg", "/cg/a"},
      {"v2", v2_mount, "0::/system.slice/tools.service\n", 2, "/sys/fs/cgroup",
       "/sys/fs/cgroup/system.slice/tools.service"},
      {"v2 root", v2_mount, "0::/\n", 2, "/sys/fs/cgroup", "/sys/fs/cgroup"},
      {"a container's hierarchy, mounted from inside",
       "50 40 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
       "4:memory:/docker/abc/job\n", 1, "/sys/fs/cgroup/memory", "/sys/fs/cgroup/memory/job"},
      {"a mount point with a space", "36 32 0:33 / /cg\\040x rw - cgroup cgroup rw,memory\n",
       "4:memory:/a\n", 1, "/cg x", "/cg x/a"},
      {"a cgroup outside the mounted part",
       "50 40 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
       "4:memory:/other\n", 0, "", ""},
      {"no memory hierarchy", "33 32 0:30 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n",
       "1:cpu:/\n", 0, "", ""},
      {"nothing readable", "", "", 0, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const MemoryCgroup found = find_memory_cgroup(c.mountinfo, c.cgroups);
    EXPECT_EQ(found.version, c.version);
    EXPECT_EQ(found.mount, c.mount);
    EXPECT_EQ(found.directory, c.directory);
  }
}

TEST(CgroupRoom, TheLimitLessWhatIsUsedBesideTheFileCache) {
  // The two file counters add up to 31457280 bytes, 30 MiB, which differs from the "file" line. A
  // usage of 104857600 is 100 MiB, so 70 MiB count as used and 954 MiB of the 1024 remain.
  const std::string v2_stat =
      "anon 50000000\nfile 30000000\nactive_file 10485760\n"
      "inactive_file 20971520\nshmem 0\n";
  // The counters without "total_" are 1 byte each, so reading them in place of the hierarchy's
  // totals would miss the expected 70 MiB.
  const std::string v1_stat =
      "active_file 1\ninactive_file 1\ntotal_active_file 10485760\n"
      "total_inactive_file 20971520\n";
  const struct {
    const char *what;
    int version;
    std::string limit, usage, stat;
    std::uint64_t room;
  } cases[] = {
      {"v2", 2, "1073741824\n", "104857600\n", v2_stat, 1024 * kMiB - 70 * kMiB},
      {"v2 without a limit", 2, "max\n", "104857600\n", v2_stat, kNoLimit},
      {"v2 above its limit", 2, "1048576\n", "104857600\n", v2_stat, 0},
      {"v2 without statistics", 2, "1073741824\n", "104857600\n", "", 1024 * kMiB - 100 * kMiB},
      {"v1, the hierarchy's cache", 1, "1073741824\n", "104857600\n", v1_stat,
       1024 * kMiB - 70 * kMiB},
      {"v1 without a limit", 1, "9223372036854771712\n", "104857600\n", v1_stat, kNoLimit},
      {"an unreadable usage", 2, "1073741824\n", "", v2_stat, kNoLimit},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cgroup_room(c.version, c.limit, c.usage, c.stat), c.room);
  }
}

TEST(ClaimMemory, AClaimIsTakenUntilReleased) {
  EXPECT_FALSE(claim_memory(kNoLimit));
  // Three fifths of the room twice is more than there is; the room itself
  // may move a little meanwhile, as other processes come and go.
  const std::uint64_t share = memory_room() / 5 * 3;
  {
    // This claim lasts until the block closes. The second one, made while it is held, has to fail,
    // as two shares come to six fifths of the room.
    MemoryClaim first(share);
    ASSERT_TRUE(first);
    EXPECT_FALSE(MemoryClaim(share));
  }
  // Succeeds only if the end of the block gave the first share back.
  EXPECT_TRUE(MemoryClaim(share));
}

TEST(PixbufBytes, RowsPaddedToFourBytes) {
  EXPECT_EQ(pixbuf_bytes(100, 60, 3), 300u * 60);
  // 101 pixels of 3 bytes make 303, rounded up to 304.
  EXPECT_EQ(pixbuf_bytes(101, 60, 3), 304u * 60);
  EXPECT_EQ(pixbuf_bytes(101, 60, 4), 404u * 60);
  // The product is 2^34, so it has to be computed in 64 bits.
  EXPECT_EQ(pixbuf_bytes(65536, 65536, 4), std::uint64_t{1} << 34);
}

}  // namespace
