// Precondition checks in GLib's manner, naming the plain function.
//
// g_return_val_if_fail would name the whole C++ signature (it uses the pretty
// function name), so the checks here pass the bare name themselves.
#pragma once

#include <glib.h>

#define LAYOUT_RETURN_IF_FAIL(func, expr)                                      \
  do {                                                                         \
    if (G_UNLIKELY(!(expr))) {                                                 \
      g_return_if_fail_warning(nullptr, func, #expr);                          \
      return;                                                                  \
    }                                                                          \
  } while (0)

#define LAYOUT_RETURN_VAL_IF_FAIL(func, expr, val)                             \
  do {                                                                         \
    if (G_UNLIKELY(!(expr))) {                                                 \
      g_return_if_fail_warning(nullptr, func, #expr);                          \
      return (val);                                                            \
    }                                                                          \
  } while (0)
