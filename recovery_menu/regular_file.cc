#include "recovery_menu/regular_file.h"

#include "base/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

StdioFile open_regular_file(const char *path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  UniqueFd fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  if (!fd || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  StdioFile file(fdopen(fd.get(), "r"));
  if (file) fd.release();  // the stream closes it
  return file;
}
