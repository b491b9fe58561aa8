// Preloaded into a program by a test (LD_PRELOAD): the first ftruncate that
// makes a file shorter waits, after creating the file $HOLD_CONTROL/held,
// until the file $HOLD_CONTROL/release exists. So a test can stop a program
// between writing a file and cutting it to length, where the kernel holds no
// lock, and run another in between.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static void hold_if_shortening(int fd, off_t length) {
  static int held;
  const char *control = getenv("HOLD_CONTROL");
  struct stat status;
  if (held || control == NULL || fstat(fd, &status) != 0 || length >= status.st_size) return;
  held = 1;
  char path[4096];
  snprintf(path, sizeof path, "%s/held", control);
  close(open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  snprintf(path, sizeof path, "%s/release", control);
  while (access(path, F_OK) != 0) usleep(10000);
}

int ftruncate(int fd, off_t length) {
  static int (*real)(int, off_t);
  if (real == NULL) real = (int (*)(int, off_t))dlsym(RTLD_NEXT, "ftruncate");
  hold_if_shortening(fd, length);
  return real(fd, length);
}

int ftruncate64(int fd, off_t length) {
  static int (*real)(int, off_t);
  if (real == NULL) real = (int (*)(int, off_t))dlsym(RTLD_NEXT, "ftruncate64");
  hold_if_shortening(fd, length);
  return real(fd, length);
}
