/*
 * Turns a directory tree into a map from relative path to a text that stands for the entry, and
 * compares two such maps. Since each entry is reduced to text first, telling whether it changed is
 * plain string comparison. Modes, owners and times are not recorded, so a change in those alone
 * does not show.
 */
#include "tests/support/tree_contents.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string entry_contents(const fs::directory_entry &entry) {
  // The link test comes first because is_directory() and is_regular_file() follow symlinks and
  // would describe the target instead.
  if (entry.is_symlink()) return "<link to " + fs::read_symlink(entry.path()).string() + ">";
  if (entry.is_directory()) return "<directory>";
  if (!entry.is_regular_file()) return "<other>";
  std::ifstream file(entry.path(), std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

bool is_kept(const std::string &path, const std::string &kept) {
  // The added slash keeps the match to whole path components: "out" covers "out/a.png" but not
  // "outside/a.png".
  return !kept.empty() && (path == kept || path.rfind(kept + "/", 0) == 0);
}

}  // namespace

TreeContents tree_contents(const std::string &root) {
  TreeContents tree;
  for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
    tree[fs::relative(entry.path(), root).string()] = entry_contents(entry);
  return tree;
}

std::string changes_outside(const TreeContents &before, const TreeContents &after,
                            const std::string &kept) {
  std::string changes;
  for (const auto &[path, contents] : after) {
    if (is_kept(path, kept)) continue;
    auto old = before.find(path);
    if (old == before.end())
      changes += "added " + path + "\n";
    else if (old->second != contents)
      changes += "changed " + path + "\n";
  }
  for (const auto &[path, contents] : before)
    if (!is_kept(path, kept) && after.count(path) == 0) changes += "removed " + path + "\n";
  return changes;
}
