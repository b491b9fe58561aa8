// What layout code prints and logs through GLib while a test calls it, caught
// by GLib's own handlers (print, printerr and the default log handler)
// rather than from the process's streams.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct LoggedMessage {
  GLogLevelFlags level;  // without the flag bits
  std::string text;
};

struct GlibOutput {
  std::string printed;                // g_print
  std::string errors;                 // g_printerr
  std::vector<LoggedMessage> logged;  // g_log, precondition reports included
};

// Runs `call` with the handlers set, and puts the earlier ones back after.
GlibOutput glib_output_of(const std::function<void()> &call);

// A failed precondition in GLib's manner: `call` prints nothing and logs one
// critical warning, exactly `report`: "<function>: assertion '<expression>'
// failed".
struct PreconditionCase {
  std::function<void()> call;
  const char *report;
};
testing::AssertionResult reports_precondition(const PreconditionCase &precondition);
