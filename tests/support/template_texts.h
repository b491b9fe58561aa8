// Template files of the tests' own, and the summary that the tools print of them.
#pragma once

#include <string>

// A template of width × height with the one element a.png at 0,0, 10 × 10.
std::string one_element_template(int width, int height);

// The summary that the slicer, outliner and regenerator print of a template,
// its empty line included.
std::string template_summary(int width, int height, int elements, int colours = 0);
