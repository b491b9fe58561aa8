#include "layout/element_jobs.h"

#include "imageio/worker_log.h"
#include "layout/rect.h"

namespace {

// What handing a piece to a job and opening its file cost beside its
// pixels, in pixels' worth, and the cost up to which small pieces are handed
// out together (about a millisecond's work).
constexpr std::uint64_t kPieceOverheadPixels = 1024;
constexpr std::uint64_t kPixelBatchCost = 32768;

}  // namespace

JobsPlan tool_jobs_plan(unsigned jobs) {
  JobsPlan plan;
  plan.jobs = jobs;
  plan.worker_log = glib_worker_log();
  return plan;
}

JobsPlan element_jobs_plan(const std::vector<Element *> &elements, unsigned jobs,
                           std::uint64_t window) {
  JobsPlan plan = tool_jobs_plan(jobs);
  plan.window = window;
  plan.cost = [&elements](std::size_t i) {
    return element_pixels(elements[i]) + kPieceOverheadPixels;
  };
  plan.batch_cost = kPixelBatchCost;
  return plan;
}
