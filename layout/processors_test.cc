#include "layout/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace {

TEST(UsableProcessorCount, FollowsTheAffinityMask) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(usable_processor_count(), static_cast<unsigned>(CPU_COUNT(&set)));

  // On a thread of its own, so that the test's own mask stays.
  unsigned on_one = 0;
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
      if (CPU_ISSET(cpu, &set)) {
        CPU_SET(cpu, &one);
        break;
      }
    if (sched_setaffinity(0, sizeof one, &one) == 0) on_one = usable_processor_count();
  });
  pinned.join();
  EXPECT_EQ(on_one, 1u);
}

}  // namespace
