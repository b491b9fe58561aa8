#include "imageio/worker_log.h"

#include <glib.h>

#include <string>

namespace {

// The default log handler from before the workers started: GLib's own
// unless the program put another (this program's handlers take no data).
GLogFunc earlier_handler = nullptr;

void hold_or_log(const gchar *domain, GLogLevelFlags level, const gchar *text, gpointer) {
  if (!(level & G_LOG_FLAG_FATAL)) {
    const bool held = hold_worker_message([has_domain = domain != nullptr,
                                           domain = std::string(domain ? domain : ""), level,
                                           text = std::string(text)] {
      earlier_handler(has_domain ? domain.c_str() : nullptr, level, text.c_str(), nullptr);
    });
    if (held) return;
  }
  earlier_handler(domain, level, text, nullptr);
}

void start_holding() { earlier_handler = g_log_set_default_handler(hold_or_log, nullptr); }

void stop_holding() { g_log_set_default_handler(earlier_handler, nullptr); }

}  // namespace

WorkerLog glib_worker_log() { return {start_holding, stop_holding}; }
