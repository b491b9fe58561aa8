/*
 * Makes a uniquely named scratch directory and deletes its whole tree when the object goes; the
 * file helpers throw on a failed write but return empty text on a failed read.
 */
#include "tests/support/temp_dir.h"

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempDir::TempDir() {
  g_autofree gchar *made = g_dir_make_tmp("theme-tools-XXXXXX", nullptr);
  if (made == nullptr) throw std::runtime_error("cannot make a scratch directory");
  path_ = made;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing, as an exception leaving a
  // destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string &path) {
  g_autofree gchar *contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &size, nullptr)) return "";
  return std::string(contents, size);
}

std::string TempDir::write(const std::string &name, const std::string &text) const {
  std::string target = file(name);
  if (!g_file_set_contents(target.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr))
    throw std::runtime_error("cannot write " + target);
  return target;
}
