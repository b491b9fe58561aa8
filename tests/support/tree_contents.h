// What a directory tree holds, to show that a run wrote nowhere it should not.
#pragma once

#include <map>
#include <string>

// Every entry under a root, by its path relative to the root: a file's
// contents, "<directory>", or "<link to ...>" / "<other>".
using TreeContents = std::map<std::string, std::string>;
TreeContents tree_contents(const std::string &root);

// The entries added, removed or changed between two readings of one tree,
// one per line, leaving out `kept` (a relative path; empty for none) and
// everything under it. Empty when nothing else changed.
std::string changes_outside(const TreeContents &before, const TreeContents &after,
                            const std::string &kept);
