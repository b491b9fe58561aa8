/*
 * Refuses an element's name on its text alone, without touching the file system, before joining it
 * to a directory.
 */
#include "element_path.h"

#include <cstring>

bool element_name_leaves_directory(const char *name) {
  for (const char *part = name;; part++) {
    const char *end = strchr(part, '/');
    size_t length = end ? static_cast<size_t>(end - part) : strlen(part);
    if (length == 2 && part[0] == '.' && part[1] == '.') return true;
    if (end == nullptr) return false;
    // The loop's increment then steps past the slash, so "a//../b" gives the parts "a", "" and
    // "..", where it stops.
    part = end;
  }
}

GCharPtr build_element_path(const char *directory, const Element *element) {
  const char *name = element->name.c_str();
  if (element_name_leaves_directory(name)) return nullptr;
  return GCharPtr(g_build_filename(directory ? directory : "./", name, nullptr));
}

void warn_element_leaves_directory(const Element *element, const char *role) {
  g_printerr("WARNING: Element '%s' leaves the %s directory, skipping!\n",
             element->name.c_str(), role);
}
