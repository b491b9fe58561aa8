// Where an element's file lives: the element's name, used as a path inside
// a directory (subdirectories allowed, but never a way out of it).
#pragma once

#include "pixbuf.h"
#include "template.h"

// True when the name has a ".." component, which would reach outside the
// directory that it is joined to.
bool element_name_leaves_directory(const char *name);

// `directory` ("./" when null) joined with the element's name; null for a
// name that leaves the directory. Prints nothing, so that it can run on a
// worker thread.
GCharPtr build_element_path(const char *directory, const Element *element);

// "WARNING: Element '<name>' leaves the <role> directory, skipping!"
void warn_element_leaves_directory(const Element *element, const char *role);
