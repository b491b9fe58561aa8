// A scratch directory for one test, removed with everything in it.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // `name` inside the directory.
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // Writes `text` to `name` inside the directory and returns its path.
  std::string write(const std::string &name, const std::string &text) const;

 private:
  std::string path_;
};

// The whole file's bytes; empty when it cannot be read.
std::string read_file(const std::string &path);
