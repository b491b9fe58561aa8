#include "layout/template.h"

#include "layout/check.h"
#include "layout/exit_status.h"
#include "layout/messages.h"

#include <cstdlib>
#include <new>

namespace {

const char kMainGroup[] = "Main";
const char kElementsGroup[] = "Elements";
const char kColoursGroup[] = "Colours";

[[noreturn]] void end_program_on_fault() { exit(kToolFailure); }

TemplateFaultHandler fault_handler = end_program_on_fault;

// After a fault of the file was printed: null for read_template to return
// when the handler lets the program go on.
Template *fail_template() {
  fault_handler();
  return nullptr;
}

// Prints the first fault of the file's frame (its groups, its size read into
// `templ`, its element keys) and gives true; false when it has none.
bool frame_has_fault(GKeyFile *kf, const Template &templ, gsize element_count) {
  if (!g_key_file_has_group(kf, kMainGroup))
    error("[Main] group not present, invalid template file!\n");
  else if (!g_key_file_has_group(kf, kElementsGroup))
    error("[Elements] group not present, invalid template file!\n");
  else if (!g_key_file_has_key(kf, kMainGroup, "TemplateWidth", nullptr))
    error("No TemplateWidth specified!\n");
  else if (!g_key_file_has_key(kf, kMainGroup, "TemplateHeight", nullptr))
    error("No TemplateHeight specified!\n");
  else if (templ.width == 0 || templ.height == 0)
    error("Bad template dimensions!\n");
  else if (element_count == 0)
    error("No elements found!\n");
  else
    return false;
  return true;
}

gint32 clamp_to_int32(gint64 value) {
  if (value > G_MAXINT32) return G_MAXINT32;
  if (value < G_MININT32) return G_MININT32;
  return static_cast<gint32>(value);
}

}  // namespace

gint32 parse_coordinate(const char *word) {
  // strtoll saturates at the 64-bit ends, which still clamp correctly.
  return clamp_to_int32(strtoll(word, nullptr, 10));
}

Element *new_element_from_key(GKeyFile *key_file, const char *key) {
  LAYOUT_RETURN_VAL_IF_FAIL(key_file != NULL, nullptr);
  if (key == nullptr) return nullptr;

  // An absent key gives no list, like one whose value does not parse.
  gsize count = 0;
  g_auto(GStrv) words = g_key_file_get_string_list(key_file, kElementsGroup, key, &count, nullptr);
  if (!words || count < 4) return nullptr;

  Element *element = new (std::nothrow) Element();
  if (element == nullptr) return nullptr;
  element->name = key;
  element->x = parse_coordinate(words[0]);
  element->y = parse_coordinate(words[1]);
  element->width = parse_coordinate(words[2]);
  element->height = parse_coordinate(words[3]);
  if (count > 4) {
    const char *flag = words[4];
    element->alpha = g_strcmp0(flag, "alpha") == 0;
    element->noalpha = g_strcmp0(flag, "noalpha") == 0;
  }
  return element;
}

Color *new_color_from_key(GKeyFile *key_file, const char *key) {
  LAYOUT_RETURN_VAL_IF_FAIL(key_file != NULL, nullptr);
  if (key == nullptr) return nullptr;

  // An absent key gives no list, like one whose value does not parse.
  gsize count = 0;
  g_autofree gint *values =
      g_key_file_get_integer_list(key_file, kColoursGroup, key, &count, nullptr);
  if (!values || count != 4) return nullptr;

  Color *color = new (std::nothrow) Color();
  if (color == nullptr) return nullptr;
  const gint *rect = values;
  color->name = key;
  // The centre of a rectangle far out at the end of the range would not fit;
  // clamping keeps it out of every template's bounds.
  color->x = clamp_to_int32(gint64{rect[0]} + rect[2] / 2);
  color->y = clamp_to_int32(gint64{rect[1]} + rect[3] / 2);
  return color;
}

void set_template_fault_handler(TemplateFaultHandler handler) {
  fault_handler = handler != nullptr ? handler : end_program_on_fault;
}

Template *read_template(const char *path) {
  TemplatePtr templ(new (std::nothrow) Template());
  LAYOUT_RETURN_VAL_IF_FAIL(templ != NULL, nullptr);
  g_autoptr(GKeyFile) kf = g_key_file_new();
  LAYOUT_RETURN_VAL_IF_FAIL(kf != NULL, nullptr);

  if (!g_key_file_load_from_file(kf, path, G_KEY_FILE_NONE, nullptr)) {
    error("Failed to load and parse template file!\n");
    return fail_template();
  }
  g_key_file_set_list_separator(kf, ',');
  templ->width = g_key_file_get_integer(kf, kMainGroup, "TemplateWidth", nullptr);
  templ->height = g_key_file_get_integer(kf, kMainGroup, "TemplateHeight", nullptr);
  gsize count = 0;
  g_auto(GStrv) element_keys = g_key_file_get_keys(kf, kElementsGroup, &count, nullptr);
  if (frame_has_fault(kf, *templ, element_keys ? count : 0)) return fail_template();

  templ->elements.reserve(count);
  for (gsize i = 0; i < count; i++) {
    const char *key = element_keys[i];
    if (Element *element = new_element_from_key(kf, key))
      templ->elements.push_back(element);
    else  // the key is a name of the template's, shown as messages show names
      warning("Failed to parse '%s'!\n", std::string(key));
  }

  if (g_key_file_has_group(kf, kColoursGroup)) {
    g_auto(GStrv) color_keys = g_key_file_get_keys(kf, kColoursGroup, &count, nullptr);
    for (gsize i = 0; color_keys && i < count; i++) {
      const char *key = color_keys[i];
      if (Color *color = new_color_from_key(kf, key))
        templ->colors.push_back(color);
      else
        warning("Failed to parse '%s'!\n", std::string(key));
    }
  }
  return templ.release();
}

void print_template_summary(const Template *templ) {
  g_print("Template width:     %d\n", templ->width);
  g_print("Template height:    %d\n", templ->height);
  g_print("Number of elements: %d\n", static_cast<int>(templ->elements.size()));
  g_print("Number of colours:  %d\n\n", static_cast<int>(templ->colors.size()));
}

void free_element(Element *element) {
  LAYOUT_RETURN_IF_FAIL(element != NULL);
  delete element;
}

void free_color(Color *color) {
  LAYOUT_RETURN_IF_FAIL(color != NULL);
  delete color;
}

void free_template(Template *templ) {
  LAYOUT_RETURN_IF_FAIL(templ != NULL);
  for (Element *element : templ->elements) free_element(element);
  for (Color *color : templ->colors) free_color(color);
  delete templ;
}
