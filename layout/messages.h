// The lines that the layout tools print about their work, in one place:
// progress on standard output; errors, after "ERROR: ", and warnings, after
// "WARNING: ", on standard error. Each takes a printf format and its
// arguments. A std::string among them is a name from the template and is
// shown as printable_name shows it, so that it cannot act on a terminal;
// C strings (paths as typed, fixed words) and numbers are printed as they
// are. The banner, usage and summary texts are printed where they are made.
#pragma once

#include "layout/printable.h"
#include "layout/template.h"

#include <string>
#include <type_traits>

enum class MessageKind { progress, error, warning };

// Prints one message of `kind`: its prefix and the format filled in with the
// arguments, in one piece.
void print_formatted(MessageKind kind, const char *format, ...);

// How each argument reaches the format.
namespace message_arguments {
inline std::string shown(const std::string &name) { return printable_name(name); }
template <typename T>
T shown(T value) {
  static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, const char *>,
                "a message takes numbers, C strings and names");
  return value;
}
inline const char *passed(const std::string &text) { return text.c_str(); }
template <typename T>
T passed(T value) {
  return value;
}
}  // namespace message_arguments

template <typename... Arguments>
void print_message(MessageKind kind, const char *format, const Arguments &...arguments) {
  using namespace message_arguments;
  print_formatted(kind, format, passed(shown(arguments))...);
}

template <typename... Arguments>
void progress(const char *format, const Arguments &...arguments) {
  print_message(MessageKind::progress, format, arguments...);
}

template <typename... Arguments>
void error(const char *format, const Arguments &...arguments) {
  print_message(MessageKind::error, format, arguments...);
}

template <typename... Arguments>
void warning(const char *format, const Arguments &...arguments) {
  print_message(MessageKind::warning, format, arguments...);
}

// "WARNING: Element '<name>' is out of bounds (x y width height)!", for an
// element that does not lie inside its template (rect.h).
void warn_element_out_of_bounds(const Element *element);

// "WARNING: Element '<name>' leaves the <role> directory, skipping!", for an
// element whose name element_name_leaves_directory (fileio/element_path.h)
// refuses.
void warn_element_leaves_directory(const Element *element, const char *role);

// "WARNING: Element '<name>' leads out of the <role> directory through a
// symlink of another user, skipping!", for an element whose file lies
// behind a symlink that someone else owns and that leads out
// (resolve_beneath's EXDEV).
void warn_element_link_leads_out(const Element *element, const char *role);
