// The plans of the layout tools' runs on their jobs (base/jobs.h): what GLib
// logs on the jobs held for each piece's turn, and a piece per element
// costed by its pixels.
#pragma once

#include "base/jobs.h"
#include "layout/template.h"

#include <cstdint>
#include <vector>

// A plan of `jobs` jobs whose work may log through GLib.
JobsPlan tool_jobs_plan(unsigned jobs);

// A plan of `jobs` jobs with a piece for each of `elements`, which it keeps
// a reference to: each piece costs its pixels and the overhead of handing
// it to a job and opening its file; small ones go to a job together, about
// a millisecond's work at a time, and at most `window` of their cost lie
// between the start of their work and the end of their finish.
JobsPlan element_jobs_plan(const std::vector<Element *> &elements, unsigned jobs,
                           std::uint64_t window);
