// Where an element's file lives: the element's name, used as a path inside
// a directory (subdirectories allowed, but never a way out of it).
#pragma once

#include "pixbuf.h"
#include "template.h"

// True when the name has a ".." component, which would reach outside the
// directory that it is joined to.
bool element_name_leaves_directory(const char *name);

// `directory` ("./" when null) joined with the element's name. A name that
// leaves the directory gives null and the warning
// "Element '<name>' leaves the <role> directory, skipping!".
GCharPtr build_element_path(const char *directory, const Element *element,
                            const char *role);
