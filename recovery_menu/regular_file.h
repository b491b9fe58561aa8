// The files that the menu reads: stdio streams that close themselves, and
// the menu file and the touch calibration opened so that reading them can
// neither block nor go on for ever.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
// A stdio stream that closes itself.
using StdioFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for reading, or gives nullptr when it can't be opened or is
// no regular file: a FIFO, a device or a directory is never read, so that
// opening can't block and reading always ends.
StdioFile open_regular_file(const char *path);
