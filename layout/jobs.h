// Working on the pieces of a run with several threads while every message
// and every result still comes out in template order, as in a one-thread run.
//
// Each piece goes through two functions: `work` on a worker thread, then
// `finish` on the thread that called the pool, strictly in index order. The
// work side must not print: it hands what it found to the finish side, which
// prints. Warnings that GLib or GdkPixbuf log on a worker (g_log, critical
// precondition failures included) are held and logged on the calling thread
// just before that piece's `finish`, so they too stay in order. Fatal ones are
// logged at once, since the program ends with them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The number of processors this process may run on (its affinity mask), at
// least 1.
unsigned usable_processor_count();

// Pieces with the same non-empty key (the same output file, say) are never
// worked on at the same time, and the earlier one's work ends first.
using PieceKey = std::function<std::string(std::size_t index)>;

// Runs work(i) and then finish(i) for i = 0 … count - 1. With `jobs` of 1 or
// less no thread is started: each piece's work is followed at once by its
// finish. Otherwise up to `jobs` workers take the pieces in index order,
// while finish(i) runs on the calling thread once work(i) has ended and
// finish(i - 1) has run. At most `window` (at least `jobs`) pieces are
// between the start of their work and the end of their finish. Without
// threads to be had it runs on the calling thread alone.
void run_pieces_in_order(std::size_t count, unsigned jobs, std::size_t window,
                         const std::function<void(std::size_t index)> &work,
                         const std::function<void(std::size_t index)> &finish,
                         const PieceKey &key = nullptr);

// The same, with what work(i) returns handed to finish(i). At most `window`
// results are held at once.
template <typename Result>
void run_pieces_in_order(std::size_t count, unsigned jobs, std::size_t window,
                         const std::function<Result(std::size_t index)> &work,
                         const std::function<void(std::size_t index, Result &result)> &finish,
                         const PieceKey &key = nullptr) {
  window = std::max<std::size_t>({window, jobs, 1});
  std::vector<Result> held(std::min(window, std::max<std::size_t>(count, 1)));
  // Piece i + held.size() starts only after finish(i), so no two pieces in
  // flight share a place.
  run_pieces_in_order(
      count, jobs, held.size(), [&](std::size_t i) { held[i % held.size()] = work(i); },
      [&](std::size_t i) {
        Result result = std::move(held[i % held.size()]);
        held[i % held.size()] = Result();
        finish(i, result);
      },
      key);
}
