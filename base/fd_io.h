// Whole reads and writes through file descriptors, resumed after short
// transfers and interruptions; the symlinks met on a path walk; the numbers
// of file formats in either byte order.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Writes all of `data`, resuming after short writes and interruptions.
// False with errno. Makes only system calls, so it may run in an
// InterruptGuard.
bool write_all(int fd, const char *data, std::size_t size);
bool write_all_at(int fd, const char *data, std::size_t size, off_t offset);

// Up to `size` bytes from `offset`: their count, 0 at the end of the file,
// -1 with errno on an error other than an interruption.
ssize_t read_at(int fd, void *buffer, std::size_t size, off_t offset);

// Exactly `size` bytes from `offset`; false on an error, or when the file
// ends before them.
bool read_exactly_at(int fd, void *buffer, std::size_t size, off_t offset);

// The target of the symlink `name` in the directory open at `directory`
// (AT_FDCWD: `name` is a path; "": the symlink itself is open at
// `directory`), counted as one more of the `*links` symlinks that one lookup
// has followed. False with errno: ELOOP beyond the kernel's own limit of 40
// in one lookup, ENOENT for an empty target (it leads nowhere),
// ENAMETOOLONG for one of PATH_MAX bytes or more, else readlinkat's.
bool follow_symlink(int directory, const char *name, int *links, std::string *target);

// The name of the file descriptor in /proc ("/proc/self/fd/N"), made
// without the C library, so that it may run in an InterruptGuard.
void proc_fd_path(int fd, char (&path)[32]);

// The 32-bit number that starts at `bytes`, most significant byte first.
inline std::uint32_t read_be32(const std::uint8_t *bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// The 16-bit and 32-bit numbers that start at `bytes`, least significant
// byte first.
inline std::uint32_t read_le16(const std::uint8_t *bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8;
}
inline std::uint32_t read_le32(const std::uint8_t *bytes) {
  return read_le16(bytes) | read_le16(bytes + 2) << 16;
}
