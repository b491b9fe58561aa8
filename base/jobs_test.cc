#include "base/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Later pieces of each group of eight take less time, so that with several
// workers they end before the earlier ones.
void take_a_while(std::size_t index) {
  std::this_thread::sleep_for(std::chrono::microseconds(50 * (8 - index % 8)));
}

// One piece at a time to each of `jobs` workers, at most `window` (at least
// `jobs`) of them between the start of their work and the end of their
// finish, none of them redone.
void run_in_window(std::size_t count, unsigned jobs, std::size_t window,
                   const std::function<void(std::size_t index)> &work,
                   const std::function<void(std::size_t index)> &finish,
                   const PieceKey &key = nullptr) {
  JobsPlan plan;
  plan.jobs = jobs;
  plan.window = window;
  plan.key = key;
  run_pieces_in_order(
      count, plan,
      [&](std::size_t i) {
        work(i);
        return true;
      },
      finish);
}

// The same, with what work(i) returns handed to finish(i).
template <typename Result>
void run_in_window(std::size_t count, unsigned jobs, std::size_t window,
                   const std::function<Result(std::size_t index)> &work,
                   const std::function<void(std::size_t index, Result &result)> &finish) {
  JobsPlan plan;
  plan.jobs = jobs;
  plan.window = window;
  run_pieces_in_order<Result>(count, plan, work, finish);
}

TEST(RunPiecesInOrder, ResultsReachFinishInIndexOrderOnTheCallingThread) {
  for (unsigned jobs : {1u, 2u, 4u, 8u}) {
    SCOPED_TRACE(jobs);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> on_workers{0};
    std::vector<std::string> finished;
    bool all_on_caller = true;
    run_in_window<std::string>(
        100, jobs, std::size_t{4} * jobs,
        [&](std::size_t i) {
          take_a_while(i);
          if (std::this_thread::get_id() != caller) on_workers++;
          return "piece " + std::to_string(i);
        },
        [&](std::size_t i, std::string &result) {
          all_on_caller = all_on_caller && std::this_thread::get_id() == caller;
          EXPECT_EQ(result, "piece " + std::to_string(i));
          finished.push_back(result);
        });
    ASSERT_EQ(finished.size(), 100u);
    EXPECT_EQ(finished.back(), "piece 99");
    EXPECT_TRUE(all_on_caller);
    if (jobs == 1)
      EXPECT_EQ(on_workers, 0);
    else
      EXPECT_EQ(on_workers, 100);
  }
}

TEST(RunPiecesInOrder, OneJobFinishesEachPieceRightAfterItsWork) {
  std::string order;
  run_in_window(
      3, 1, 8, [&](std::size_t i) { order += "w" + std::to_string(i); },
      [&](std::size_t i) { order += "f" + std::to_string(i); });
  EXPECT_EQ(order, "w0f0w1f1w2f2");
}

TEST(RunPiecesInOrder, KeepsJobsAndWindowLimits) {
  const struct {
    unsigned jobs;
    std::size_t window;
  } cases[] = {{3, 3}, {3, 7}, {4, 1}};  // a window below the jobs counts as the jobs
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.jobs) + " jobs, window " + std::to_string(c.window));
    const std::size_t window = std::max<std::size_t>(c.window, c.jobs);
    std::atomic<int> working{0}, most_working{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> window_kept{true};
    run_in_window(
        60, c.jobs, c.window,
        [&](std::size_t i) {
          if (i >= finished + window) window_kept = false;
          int now = ++working;
          for (int most = most_working;
               now > most && !most_working.compare_exchange_weak(most, now);) {
          }
          take_a_while(i);
          working--;
        },
        [&](std::size_t i) { finished = i + 1; });
    EXPECT_EQ(finished, 60u);
    EXPECT_TRUE(window_kept);
    EXPECT_LE(most_working, static_cast<int>(c.jobs));
    EXPECT_GT(most_working, 1) << "the workers never overlapped";
  }
}

TEST(RunPiecesInOrder, PiecesOfOneKeyNeverOverlapAndKeepTheirOrder) {
  std::mutex lock;
  std::vector<std::size_t> same_key_started, same_key_ended;
  std::atomic<int> same_key_working{0};
  bool overlapped = false;
  run_in_window(
      64, 8, 32,
      [&](std::size_t i) {
        const bool same = i % 4 == 0;
        if (same) {
          std::lock_guard<std::mutex> guard(lock);
          same_key_started.push_back(i);
          if (++same_key_working > 1) overlapped = true;
        }
        take_a_while(i);
        if (same) {
          std::lock_guard<std::mutex> guard(lock);
          same_key_working--;
          same_key_ended.push_back(i);
        }
      },
      [](std::size_t) {},
      [](std::size_t i) { return i % 4 == 0 ? std::string("same.png") : std::string(); });
  EXPECT_FALSE(overlapped);
  std::vector<std::size_t> expected;
  for (std::size_t i = 0; i < 64; i += 4) expected.push_back(i);
  EXPECT_EQ(same_key_started, expected);
  EXPECT_EQ(same_key_ended, expected);
}

// A logger of this test's own, in place while a plan's worker_log says so:
// what it logs on a worker is held for the piece's turn, the rest is
// recorded at once with the thread it came from.
struct Logged {
  std::thread::id thread;
  std::string text;
};
std::vector<Logged> *logged = nullptr;
int logger_in_place = 0;

void record(const std::string &text) { logged->push_back({std::this_thread::get_id(), text}); }

void log_line(const std::string &text) {
  if (logger_in_place == 0 || !hold_worker_message([text] { record(text); })) record(text);
}

// Pieces 0 and 3 run pieces of their own: what those log, on whichever
// worker, joins the messages of the piece that runs them.
TEST(RunPiecesInOrder, WhatWorkersLogComesOutInTheirPiecesTurnNestedRunsToo) {
  std::vector<Logged> lines;
  logged = &lines;
  JobsPlan plan;
  plan.jobs = 4;
  plan.window = 8;
  plan.worker_log = {[] { logger_in_place++; }, [] { logger_in_place--; }};
  run_pieces_in_order(
      24, plan,
      [](std::size_t i) {
        take_a_while(i);
        log_line("work " + std::to_string(i));
        if (i % 3 == 0)
          run_in_window(
              6, 4, 8,
              [i](std::size_t j) { log_line(std::to_string(i) + "." + std::to_string(j)); },
              [i](std::size_t j) { log_line(std::to_string(i) + " finish " + std::to_string(j)); });
        return true;
      },
      [](std::size_t i) { log_line("finish " + std::to_string(i)); });
  log_line("after");
  logged = nullptr;

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 24; i++) {
    expected.push_back("work " + std::to_string(i));
    for (std::size_t j = 0; i % 3 == 0 && j < 6; j++) {
      expected.push_back(std::to_string(i) + "." + std::to_string(j));
      expected.push_back(std::to_string(i) + " finish " + std::to_string(j));
    }
    expected.push_back("finish " + std::to_string(i));
  }
  expected.push_back("after");
  std::vector<std::string> texts;
  for (const Logged &line : lines) {
    texts.push_back(line.text);
    EXPECT_EQ(line.thread, std::this_thread::get_id()) << line.text;
  }
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(logger_in_place, 0);  // taken away again once the run ended
}

TEST(RunPiecesInOrder, HandsSmallPiecesOutInBatches) {
  const struct {
    const char *name;
    std::uint64_t cost_of_big;  // every tenth piece
    std::uint64_t batch_cost;
  } cases[] = {{"equal pieces", 1, 10}, {"a big piece now and then", 25, 10}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t count = 200;
    std::vector<std::thread::id> thread_of(count);
    std::vector<int> order(count);
    std::atomic<int> started{0};
    JobsPlan plan;
    plan.jobs = 4;
    plan.window = UINT64_MAX;
    plan.cost = [&](std::size_t i) { return i % 10 == 9 ? c.cost_of_big : 1; };
    plan.batch_cost = c.batch_cost;
    run_pieces_in_order(
        count, plan,
        [&](std::size_t i) {
          thread_of[i] = std::this_thread::get_id();
          order[i] = started++;
          take_a_while(i);
          return true;
        },
        [](std::size_t) {});
    // Batches are runs of pieces of at most the batch's cost, a big piece
    // alone: the pieces of each run of nine small ones (and the tenth, when
    // it is small too) go to one thread one after the other.
    for (std::size_t first = 0; first < count; first += 10) {
      const std::size_t last = first + (c.cost_of_big == 1 ? 9 : 8);
      for (std::size_t i = first + 1; i <= last; i++) {
        EXPECT_EQ(thread_of[i], thread_of[first]) << i;
        EXPECT_GT(order[i], order[i - 1]) << i;
      }
    }
  }
}

TEST(RunPiecesInOrder, CostlyPiecesCanGoFirst) {
  const std::size_t count = 40;
  auto cost = [](std::size_t i) { return std::uint64_t(1 + i % 5); };
  std::mutex lock;
  std::vector<std::size_t> started;
  std::vector<std::size_t> finished;
  JobsPlan plan;
  plan.jobs = 2;
  plan.window = UINT64_MAX;
  plan.cost = cost;
  plan.batch_cost = 1;
  plan.costly_first = true;
  // Every piece is let go at once, with both workers waiting.
  plan.produce = [](const ReleasePieces &release) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release(0);
    return true;
  };
  run_pieces_in_order(
      count, plan,
      [&](std::size_t i) {
        {
          std::lock_guard<std::mutex> guard(lock);
          started.push_back(i);
        }
        take_a_while(i);
        return true;
      },
      [&](std::size_t i) { finished.push_back(i); });
  ASSERT_EQ(started.size(), count);
  std::uint64_t first_half = 0, second_half = 0;
  for (std::size_t n = 0; n < count; n++)
    (n < count / 2 ? first_half : second_half) += cost(started[n]);
  EXPECT_GT(first_half, second_half + 20);
  for (std::size_t i = 0; i < count; i++) EXPECT_EQ(finished[i], i);
}

TEST(RunPiecesInOrder, PiecesStartOnlyOnceTheirLevelIsReleased) {
  const std::size_t count = 64;
  auto needs = [](std::size_t i) { return std::uint64_t((i * 37) % 16); };
  for (bool produced : {true, false}) {
    SCOPED_TRACE(produced ? "produced" : "production failed");
    std::atomic<std::uint64_t> level{0};
    std::atomic<bool> early_start{false}, started_while_producing{false};
    std::atomic<int> started{0};
    std::vector<std::size_t> finished;
    JobsPlan plan;
    plan.jobs = 4;
    plan.window = UINT64_MAX;
    plan.needs = needs;
    plan.produce = [&](const ReleasePieces &release) {
      for (std::uint64_t next = 0; next < 8; next++) {
        level = next;
        release(next);
        // Wait, with a generous limit, for some piece to start meanwhile.
        for (int wait = 0; wait < 2000 && next == 3 && started == 0; wait++)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      started_while_producing = started > 0;
      level = produced ? UINT64_MAX : 7;
      return produced;
    };
    const bool ran = run_pieces_in_order(
        count, plan,
        [&](std::size_t i) {
          if (needs(i) > level) early_start = true;
          started++;
          return true;
        },
        [&](std::size_t i) { finished.push_back(i); });
    EXPECT_EQ(ran, produced);
    EXPECT_FALSE(early_start);
    EXPECT_TRUE(started_while_producing);
    if (produced) {
      ASSERT_EQ(finished.size(), count);
      for (std::size_t i = 0; i < count; i++) EXPECT_EQ(finished[i], i);
    } else {
      EXPECT_TRUE(finished.empty());
      EXPECT_LE(started, static_cast<int>(count / 2));
    }
  }
}

TEST(RunPiecesInOrder, APieceReleasedEarlyWaitsForTheEarlierOneOfItsKey) {
  // Piece 0 needs the last level, piece 1 (same key) the first.
  std::atomic<bool> first_ended{false}, second_before_first{false};
  JobsPlan plan;
  plan.jobs = 4;
  plan.window = UINT64_MAX;
  plan.needs = [](std::size_t i) { return i == 0 ? 5u : 0u; };
  plan.key = [](std::size_t i) { return i < 2 ? std::string("same") : std::string(); };
  plan.produce = [&](const ReleasePieces &release) {
    for (std::uint64_t level = 0; level <= 5; level++) {
      release(level);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  };
  run_pieces_in_order(
      20, plan,
      [&](std::size_t i) {
        if (i == 1 && !first_ended) second_before_first = true;
        if (i == 0) {
          take_a_while(0);
          first_ended = true;
        }
        return true;
      },
      [](std::size_t) {});
  EXPECT_FALSE(second_before_first);
}

TEST(RunPiecesInOrder, APieceShortOfResourcesIsDoneAgainAloneInItsTurn) {
  for (bool drops : {false, true}) {
    SCOPED_TRACE(drops ? "waiting results dropped" : "results kept");
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex lock;
    std::atomic<int> working{0};
    std::vector<int> tries(40, 0);
    std::vector<std::string> redo_seen;
    std::vector<std::size_t> dropped;
    bool redo_alone = true;
    JobsPlan plan;
    plan.jobs = 4;
    plan.window = 8;
    plan.key = [](std::size_t i) { return i == 5 || i == 6 ? std::string("five") : std::string(); };
    if (drops) plan.drop_result = [&](std::size_t i) { dropped.push_back(i); };
    std::vector<std::string> log;
    std::atomic<bool> seven_done{false};
    run_pieces_in_order(
        40, plan,
        [&](std::size_t i) {
          const int now = ++working;
          take_a_while(i);
          // Piece 5's first try ends after piece 7's, so that a later result
          // waits when piece 5 is done again.
          for (int wait = 0; i == 5 && tries[5] == 0 && !seven_done && wait < 10000; wait++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          int attempt;
          {
            std::lock_guard<std::mutex> guard(lock);
            attempt = ++tries[i];
            if (std::this_thread::get_id() == caller) {
              if (now != 1) redo_alone = false;
              redo_seen.push_back(std::to_string(i));
            }
            if (i == 5 || i == 6)
              log.push_back("work " + std::to_string(i) + " try " + std::to_string(attempt));
          }
          working--;
          if (i == 7) seven_done = true;
          // Pieces 5 and 30 fail on their first try.
          return !((i == 5 || i == 30) && attempt == 1);
        },
        [](std::size_t) {});
    EXPECT_TRUE(redo_alone);
    EXPECT_EQ(tries[5], 2);
    EXPECT_EQ(tries[30], 2);
    // Piece 6 shares piece 5's key: its work comes only after piece 5's
    // second, the one that stands.
    EXPECT_EQ(log, (std::vector<std::string>{"work 5 try 1", "work 5 try 2", "work 6 try 1"}));
    if (drops) {
      EXPECT_FALSE(dropped.empty());
      for (std::size_t i : dropped) {
        EXPECT_GT(i, 5u);
        EXPECT_GE(tries[i], 2) << i;
      }
    } else {
      ASSERT_GE(redo_seen.size(), 2u);
      EXPECT_EQ(redo_seen, (std::vector<std::string>{"5", "30"}));
    }
  }
}

// A piece's work that runs pieces of its own starts no thread: the nested
// pieces are worked on by that piece's thread and by the workers that have
// nothing else to do, and finished in order on the thread that ran them.
TEST(RunPiecesInOrder, NestedPiecesShareTheJobsOfTheRunAround) {
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex lock;
  std::set<std::thread::id> outer_threads, nested_threads;
  std::vector<std::string> results(3);
  bool finished_in_order = true, finished_on_owner = true;
  JobsPlan plan;
  plan.jobs = 4;
  plan.window = UINT64_MAX;
  run_pieces_in_order(
      3, plan,
      [&](std::size_t i) {
        {
          std::lock_guard<std::mutex> guard(lock);
          outer_threads.insert(std::this_thread::get_id());
        }
        // Piece 0 is large: 40 nested pieces; the others end at once.
        if (i != 0) return true;
        const std::thread::id owner = std::this_thread::get_id();
        std::size_t next = 0;
        run_in_window<std::string>(
            40, 4, 8,
            [&](std::size_t j) {
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
              std::lock_guard<std::mutex> guard(lock);
              nested_threads.insert(std::this_thread::get_id());
              return std::to_string(j) + ",";
            },
            [&](std::size_t j, std::string &result) {
              finished_in_order = finished_in_order && j == next++;
              finished_on_owner = finished_on_owner && std::this_thread::get_id() == owner;
              results[0] += result;
            });
        return true;
      },
      [](std::size_t) {});
  std::string expected;
  for (int j = 0; j < 40; j++) expected += std::to_string(j) + ",";
  EXPECT_EQ(results[0], expected);
  EXPECT_TRUE(finished_in_order);
  EXPECT_TRUE(finished_on_owner);
  // More threads than the one that ran the piece, but only the pool's four
  // workers in all.
  EXPECT_GT(nested_threads.size(), 1u);
  std::set<std::thread::id> all = outer_threads;
  all.insert(nested_threads.begin(), nested_threads.end());
  EXPECT_EQ(all.count(caller), 0u);
  EXPECT_LE(all.size(), 4u);
}

// Many short nested runs, each ending as soon as its last piece is done,
// now and then while a worker that helped with it is on its way out: every
// piece is worked on once and finished in order.
TEST(RunPiecesInOrder, ShortNestedRunsEndWhileTheirHelpersLeave) {
  std::atomic<int> worked{0};
  std::vector<int> sums(200, 0);
  JobsPlan plan;
  plan.jobs = 8;
  plan.window = UINT64_MAX;
  run_pieces_in_order(
      sums.size(), plan,
      [&](std::size_t i) {
        int next = 0;
        run_in_window(
            6, 8, 16,
            [&](std::size_t j) {
              // The last one quickest, so that a helper often ends the run.
              std::this_thread::sleep_for(std::chrono::microseconds(20 * (6 - j)));
              worked++;
            },
            [&](std::size_t j) {
              if (int(j) == next) next++;
            });
        sums[i] = next;
        return true;
      },
      [](std::size_t) {});
  EXPECT_EQ(worked, 6 * 200);
  for (int sum : sums) EXPECT_EQ(sum, 6);
}

}  // namespace
