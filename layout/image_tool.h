// The driver of the tools that draw one template-sized image and save it as
// PNG: the outliner and the regenerator.
#pragma once

#include "layout/frontend.h"
#include "layout/template.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>

// Reads the template, prints its summary, draws the image with `create`,
// saves it as PNG to the second argument and releases everything. Returns
// the exit status.
int write_template_image(const ToolArguments &arguments,
                         const std::function<GdkPixbuf *(const Template *)> &create);
