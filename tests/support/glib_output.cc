/*
 * Points GLib's print, printerr and default log handlers at functions that append to one
 * GlibOutput, runs a call, then puts back the handlers that the setters returned. The handlers
 * find that object through a file-wide pointer, so it is set before they are installed and cleared
 * after they are replaced. The precondition check runs its case this way and describes the first
 * mismatch it meets.
 */
#include "tests/support/glib_output.h"

namespace {

// The output being caught; calls don't nest.
GlibOutput *caught = nullptr;

void catch_print(const gchar *text) { caught->printed += text; }
void catch_printerr(const gchar *text) { caught->errors += text; }
void catch_log(const gchar *, GLogLevelFlags level, const gchar *text, gpointer) {
  // The mask drops flags such as the fatal one, so a fatal critical still equals
  // G_LOG_LEVEL_CRITICAL in reports_precondition.
  caught->logged.push_back({GLogLevelFlags(level & G_LOG_LEVEL_MASK), text});
}

}  // namespace

GlibOutput glib_output_of(const std::function<void()> &call) {
  GlibOutput output;
  caught = &output;
  const GPrintFunc print = g_set_print_handler(catch_print);
  const GPrintFunc printerr = g_set_printerr_handler(catch_printerr);
  const GLogFunc log = g_log_set_default_handler(catch_log, nullptr);
  call();
  g_log_set_default_handler(log, nullptr);
  g_set_printerr_handler(printerr);
  g_set_print_handler(print);
  caught = nullptr;
  return output;
}

testing::AssertionResult reports_precondition(const PreconditionCase &precondition) {
  const GlibOutput output = glib_output_of(precondition.call);
  // Each early return below appends what went wrong to this failure.
  testing::AssertionResult result = testing::AssertionFailure()
                                    << "expected only \"" << precondition.report << "\", but ";
  if (!output.printed.empty()) return result << "printed \"" << output.printed << "\"";
  if (!output.errors.empty()) return result << "printed as an error \"" << output.errors << "\"";
  if (output.logged.size() != 1)
    return result << "logged " << output.logged.size() << " messages, not one";
  const LoggedMessage &message = output.logged[0];
  if (message.level != G_LOG_LEVEL_CRITICAL)
    return result << "logged at level " << message.level << ", not as a critical warning";
  if (message.text != precondition.report) return result << "logged \"" << message.text << "\"";
  return testing::AssertionSuccess();
}
