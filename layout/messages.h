// The messages that several layout tools print about a template's entries.
#pragma once

#include "layout/template.h"

// "WARNING: Element '<name>' leaves the <role> directory, skipping!", for an
// element whose name element_name_leaves_directory (fileio/element_path.h)
// refuses.
void warn_element_leaves_directory(const Element *element, const char *role);
