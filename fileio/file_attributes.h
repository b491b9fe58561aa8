// A file's extended attributes (its POSIX ACL and its security label among
// them), carried over to the new file that replaces it.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Name and value of each attribute, in the order the file system lists them.
using FileAttributes = std::vector<std::pair<std::string, std::string>>;

// The attributes of the file open at `fd`; none where the file system has
// none. False with errno when they cannot be read (no permission).
bool read_file_attributes(int fd, FileAttributes *attributes);

// The same for the entry `name` in the directory open at `directory`, not
// following a symlink there.
bool read_file_attributes_at(int directory, const char *name, FileAttributes *attributes);

// Whether the file open at `fd` has any attribute (or may have: its list
// cannot be read).
bool has_file_attributes(int fd);

// Gives the file open at `fd` exactly these attributes: each one it lacks or
// holds with another value is set, each one it has beyond them is removed.
// False with errno when one cannot be set or removed (no permission, a label
// the process may not set, a file system without them).
bool give_file_attributes(int fd, const FileAttributes &attributes);
