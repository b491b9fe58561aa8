#include "layout/processors.h"

#include <sched.h>

#include <cerrno>
#include <cstddef>

unsigned usable_processor_count() {
  // The mask may be larger than the fixed cpu_set_t; grow until it fits.
  for (int processors = CPU_SETSIZE; processors <= (1 << 20); processors *= 2) {
    cpu_set_t *set = CPU_ALLOC(processors);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    const bool got = sched_getaffinity(0, size, set) == 0;
    const int error = errno;
    const int count = got ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got) return count > 0 ? static_cast<unsigned>(count) : 1;
    if (error != EINVAL) break;
  }
  return 1;
}
