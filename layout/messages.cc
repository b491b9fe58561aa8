#include "layout/messages.h"

#include "layout/printable.h"

void warn_element_leaves_directory(const Element *element, const char *role) {
  g_printerr("WARNING: Element '%s' leaves the %s directory, skipping!\n",
             printable_name(element->name).c_str(), role);
}
