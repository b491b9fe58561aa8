// What GLib and the image library log on the jobs pool's workers (g_log,
// critical precondition failures included), held for each piece's turn
// (base/jobs.h) and logged then on the thread that finishes it, so that it
// stays in order. Fatal messages are logged at once, since the program ends
// with them.
#pragma once

#include "base/jobs.h"

// For JobsPlan::worker_log, in a run whose work may log through GLib: puts
// a default log handler in place that holds what workers log, and puts back
// the one from before.
WorkerLog glib_worker_log();
