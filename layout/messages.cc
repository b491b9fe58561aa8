/*
 * Formats each message into one string and writes it in a single call, progress to standard
 * output, errors and warnings behind their prefix to standard error; the element warnings get here
 * through the `warning` template.
 */
#include "layout/messages.h"

#include <glib.h>

#include <cstdarg>

void print_formatted(MessageKind kind, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  g_autofree gchar *text = g_strdup_vprintf(format, arguments);
  va_end(arguments);
  switch (kind) {
    case MessageKind::progress:
      // Printed through "%s" because the filled-in text may itself hold a %, which would be read
      // as a conversion if it were the format.
      g_print("%s", text);
      break;
    case MessageKind::error:
      g_printerr("ERROR: %s", text);
      break;
    case MessageKind::warning:
      g_printerr("WARNING: %s", text);
      break;
  }
}

void warn_element_out_of_bounds(const Element *element) {
  warning("Element '%s' is out of bounds (%d %d %d %d)!\n", element->name, element->x, element->y,
          element->width, element->height);
}

// Only prints; the caller must do the skipping that the text announces.
void warn_element_leaves_directory(const Element *element, const char *role) {
  warning("Element '%s' leaves the %s directory, skipping!\n", element->name, role);
}

void warn_element_link_leads_out(const Element *element, const char *role) {
  warning(
      "Element '%s' leads out of the %s directory through a symlink of another user, skipping!\n",
      element->name, role);
}
