// Working on the pieces of a run with several threads while every message
// and every result still comes out in template order, as in a one-thread run.
//
// Each piece goes through two functions: `work` on a worker thread, then
// `finish` on the thread that called the pool, strictly in index order. The
// work side must not print: it hands what it found to the finish side, which
// prints. What a library logs on a worker is held and logged on the calling
// thread just before that piece's `finish`, so that it too stays in order:
// the pool knows no logger, so the plan names one that holds its messages
// (`WorkerLog`; imageio/worker_log.h has GLib's).
//
// A piece whose work failed for want of memory, descriptors or threads, which
// the pieces running beside it may have taken, says so; it is done again in
// its turn on the calling thread while no other piece is worked on, as it
// would have been with one job, and what that gives stands.
//
// A piece's work may run pieces of its own (the bands of a large image), and
// so may `produce` and `finish`: such a run starts no threads. Its calling
// thread works on its pieces, and the workers of the run around it help as
// soon as they have nothing else to do, so the last large piece of a run is
// shared among all the jobs instead of keeping one busy while the rest wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Whether an errno value says that the process ran short of memory, file
// descriptors or threads (ENOMEM, EMFILE, ENFILE, EAGAIN) rather than that
// its input or its target was at fault.
bool short_of_resources(int error);

// Pieces with the same non-empty key (the same output file, say) are never
// worked on at the same time, and the earlier one's work ends first.
using PieceKey = std::function<std::string(std::size_t index)>;

// A number for each piece: what it costs to work on, what it needs.
using PieceNumber = std::function<std::uint64_t(std::size_t index)>;

// Lets the pieces whose `needs` are at most `level` start; levels only rise.
using ReleasePieces = std::function<void(std::uint64_t level)>;

// Runs on the calling thread while the workers start on the pieces that it
// releases; returns false to end the run before any piece is finished.
using ProducePieces = std::function<bool(const ReleasePieces &release)>;

// A logger that holds what is logged on a worker for its piece's turn:
// `start` puts it in place before a run's workers start, so that what a
// worker logs from then on goes to hold_worker_message, and `stop` puts back
// what was there before, once they have ended.
struct WorkerLog {
  void (*start)() = nullptr;
  void (*stop)() = nullptr;
};

// Called by a logger, on any thread: on a worker, while it works on a piece,
// keeps `log_again`, the call that logs the message, to be called in the
// piece's turn on the thread that finishes it, and returns true; elsewhere
// returns false, and the logger logs the message itself.
bool hold_worker_message(std::function<void()> log_again);

struct JobsPlan {
  unsigned jobs = 1;  // 1 or less: no thread is started
  // What the pieces between the start of their work and the end of their
  // finish may cost together; a batch is let in when its first piece fits,
  // or when fewer than `jobs` batches are there.
  std::uint64_t window = 0;
  PieceKey key;  // none: no piece waits for another
  // The next pieces that may start go to one worker together until their
  // cost reaches `batch_cost`, so that small pieces do not cost more in handing out than
  // in work. Without `cost` each piece costs 1; a `batch_cost` of 1 or less
  // hands out one piece at a time.
  PieceNumber cost;
  std::uint64_t batch_cost = 0;
  // The pieces that may start go to the workers costliest first, so that
  // the last ones to end are small (for results that wait at no cost);
  // else in index order.
  bool costly_first = false;
  // A piece starts only once `produce` released its level; without
  // `produce` every piece may start at once.
  PieceNumber needs;
  ProducePieces produce;
  // For work that only reads and whose results hold memory while they wait
  // (decoded images): before a piece is done again alone, the results of the
  // later pieces whose work has ended are dropped with this, and those
  // pieces are done again in their turn, so that the piece has the memory
  // that it would have had with one job.
  std::function<void(std::size_t index)> drop_result;
  // Holds what workers log for their pieces' turns; none: what a worker
  // logs comes out at once. Only the run that starts the threads uses it.
  WorkerLog worker_log;
};

// Called from a finish: runs `step` on the calling thread while no piece is
// worked on, for a step that failed short of resources beside the pieces
// being worked on, so that it gets what it would have had with one job.
// Elsewhere it just runs `step`.
void run_alone(const std::function<void()> &step);

// Runs work(i) and then finish(i) for i = 0 … count - 1, as the plan says.
// work(i) returns false when it failed short of resources and is to be done
// again alone in its turn. With one job, or without threads to be had, it
// runs on the calling thread alone: `produce` (releasing nothing), then each
// piece's work followed at once by its finish. Returns false, having
// finished no piece, when `produce` did; the pieces working then end first.
bool run_pieces_in_order(std::size_t count, const JobsPlan &plan,
                         const std::function<bool(std::size_t index)> &work,
                         const std::function<void(std::size_t index)> &finish);

// The same, with what work(i) returns handed to finish(i); `short_of` says
// of a result that it failed short of resources. Holds a Result for every
// piece. With `results_hold_memory`, waiting results are dropped as
// `drop_result` says.
template <typename Result>
bool run_pieces_in_order(std::size_t count, JobsPlan plan,
                         const std::function<Result(std::size_t index)> &work,
                         const std::function<void(std::size_t index, Result &result)> &finish,
                         const std::function<bool(const Result &result)> &short_of = nullptr,
                         bool results_hold_memory = false) {
  std::vector<Result> held(count);
  if (results_hold_memory) plan.drop_result = [&](std::size_t i) { held[i] = Result(); };
  return run_pieces_in_order(
      count, plan,
      [&](std::size_t i) {
        held[i] = work(i);
        return !short_of || !short_of(held[i]);
      },
      [&](std::size_t i) {
        Result result = std::move(held[i]);
        held[i] = Result();
        finish(i, result);
      });
}
