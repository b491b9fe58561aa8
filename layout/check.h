// Precondition checks in GLib's manner, naming the plain function.
//
// g_return_val_if_fail would name the whole C++ signature (it uses the pretty
// function name); __func__ is the plain name under both gcc and clang.
#pragma once

#include <glib.h>

#define LAYOUT_RETURN_IF_FAIL(expr)                       \
  do {                                                    \
    if (G_UNLIKELY(!(expr))) {                            \
      g_return_if_fail_warning(nullptr, __func__, #expr); \
      return;                                             \
    }                                                     \
  } while (0)

#define LAYOUT_RETURN_VAL_IF_FAIL(expr, val)              \
  do {                                                    \
    if (G_UNLIKELY(!(expr))) {                            \
      g_return_if_fail_warning(nullptr, __func__, #expr); \
      return (val);                                       \
    }                                                     \
  } while (0)
