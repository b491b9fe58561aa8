// How much memory the process may still take, checked before each large
// allocation so that an input too large for the machine is refused with the
// tool's own message instead of the kernel ending the process.
#pragma once

#include <cstdint>
#include <string>

// Kept free beside every claim, for the small allocations around a large one
// (the decoders' and encoders' buffers, the template, messages).
constexpr std::uint64_t kMemoryMargin = std::uint64_t{32} << 20;

// Bytes the process may still take: the least of what its memory cgroup and
// each cgroup above it leave below their limit (cgroup v2 "memory.max" less
// "memory.current", v1 "memory.limit_in_bytes" less "memory.usage_in_bytes",
// their file cache counted as free), the system's MemAvailable, and what
// RLIMIT_AS leaves of the address space; less what claims hold.
std::uint64_t memory_room();

// Claims `bytes` for an allocation about to be made when the room holds them
// and kMemoryMargin beside; returns whether it did. A claim counts as taken
// memory until it is released, so that threads that check at once do not
// all count on the same room. Release it once the allocation has been
// written, when the memory shows in the process's own use.
bool claim_memory(std::uint64_t bytes);
void release_memory(std::uint64_t bytes);

// A claim of `bytes`, released when it goes out of scope. Test it before
// allocating: false when the memory is not there.
struct MemoryClaim {
  explicit MemoryClaim(std::uint64_t bytes) : bytes(bytes), granted(claim_memory(bytes)) {}
  ~MemoryClaim() {
    if (granted) release_memory(bytes);
  }
  MemoryClaim(const MemoryClaim &) = delete;
  MemoryClaim &operator=(const MemoryClaim &) = delete;
  explicit operator bool() const { return granted; }

  std::uint64_t bytes;
  bool granted;
};

// The largest single allocation that the kernel does not refuse at once:
// no more than the machine's memory and swap together, nor than RLIMIT_AS
// allows. Larger ones fail however little the process holds; smaller ones
// may still fail, or be taken from the process later, for want of room
// (memory_room).
std::uint64_t largest_allocation();

// Bytes of the pixels of an image library image: `height` rows of `width` ×
// `channels` bytes, each row padded to a multiple of 4 bytes.
std::uint64_t pixbuf_bytes(std::uint64_t width, std::uint64_t height, int channels);

// The parts of memory_room that read the system's files, for tests.

// The directory of the process's memory cgroup, from the text of
// /proc/self/mountinfo and /proc/self/cgroup; `version` 0 when it has none
// that can be found. A v1 memory hierarchy is taken before v2.
struct MemoryCgroup {
  int version = 0;
  std::string mount;      // where its hierarchy is mounted
  std::string directory;  // the process's own cgroup, inside `mount`
};
MemoryCgroup find_memory_cgroup(const std::string &mountinfo, const std::string &cgroups);

// What one cgroup leaves below its limit, from the text of its limit, usage
// and memory.stat files; UINT64_MAX when it has no limit.
std::uint64_t cgroup_room(int version, const std::string &limit, const std::string &usage,
                          const std::string &stat);
