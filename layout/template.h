// The layout template: the size of a theme's layout image, its graphic pieces
// (elements) and its colour sample points, read from a GLib key file.
#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

struct Element {
  std::string name;  // the key; also the piece's file name
  gint32 x = 0;
  gint32 y = 0;
  gint32 width = 0;
  gint32 height = 0;
  bool alpha = false;    // fifth word was "alpha"
  bool noalpha = false;  // fifth word was "noalpha"
};

struct Color {
  std::string name;  // the key
  gint32 x = 0;      // centre of the sample rectangle
  gint32 y = 0;
};

// Owns every record in both lists; lists are in file order.
struct Template {
  gint32 width = 0;
  gint32 height = 0;
  std::vector<Element *> elements;
  std::vector<Color *> colors;
};

// Reads the template at `path`. Every fault of the file prints its error and
// ends the program with status 128; null only when a precondition fails.
Template *read_template(const char *path);

// What read_template does after printing a fault of the file. The default
// ends the program with status 128. Tests and fuzzers that must live on put
// a handler that returns; read_template then releases what it built and
// returns null. Null puts the default back.
using TemplateFaultHandler = void (*)();
void set_template_fault_handler(TemplateFaultHandler handler);

// Records from one key of "Elements" or "Colours"; null when the key is
// absent or its value does not parse.
Element *new_element_from_key(GKeyFile *key_file, const char *key);
Color *new_color_from_key(GKeyFile *key_file, const char *key);

void print_template_summary(const Template *templ);

void free_template(Template *templ);
void free_element(Element *element);
void free_color(Color *color);

// A template owned by a scope.
struct TemplateFree {
  void operator()(Template *templ) const { free_template(templ); }
};
using TemplatePtr = std::unique_ptr<Template, TemplateFree>;

// atoi on a 32-bit target: leading blanks, optional sign, decimal digits up
// to the first other character; no digits gives 0, overflow clamps.
gint32 parse_coordinate(const char *word);
