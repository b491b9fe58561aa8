/*
 * Builds the text of a template with a single element, and a four-line summary of a template's
 * figures.
 */
#include "tests/support/template_texts.h"

std::string one_element_template(int width, int height) {
  return "[Main]\nTemplateWidth=" + std::to_string(width) +
         "\nTemplateHeight=" + std::to_string(height) + "\n[Elements]\na.png=0,0,10,10\n";
}

// Labels are padded to 20 characters to align the values, and a blank line ends the text.
std::string template_summary(int width, int height, int elements, int colours) {
  return "Template width:     " + std::to_string(width) +
         "\nTemplate height:    " + std::to_string(height) +
         "\nNumber of elements: " + std::to_string(elements) +
         "\nNumber of colours:  " + std::to_string(colours) + "\n\n";
}
