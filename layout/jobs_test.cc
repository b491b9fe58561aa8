/*
 * Checks the ordered worker pool and the processor count against real threads. Each pool test
 * passes small work and finish functions to run_pieces_in_order, records what they see, and
 * compares the record after the call has returned. Pieces sleep for uneven times, so that an
 * ordering mistake has a chance to show. State that workers change is atomic or under a mutex,
 * while state that only finish touches is plain, because finish stays on the calling thread.
 */
#include "layout/jobs.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Later pieces of each group of eight take less time, so that with several
// workers they end before the earlier ones.
void take_a_while(std::size_t index) {
  // Index 0 sleeps 400 microseconds and index 7 only 50; index 8 starts again at 400.
  std::this_thread::sleep_for(std::chrono::microseconds(50 * (8 - index % 8)));
}

TEST(RunPiecesInOrder, ResultsReachFinishInIndexOrderOnTheCallingThread) {
  for (unsigned jobs : {1u, 2u, 4u, 8u}) {
    SCOPED_TRACE(jobs);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> on_workers{0};
    std::vector<std::string> finished;
    bool all_on_caller = true;
    // Naming the result type selects the overload that carries each result from work to finish.
    run_pieces_in_order<std::string>(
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
    // One job starts no thread, so every piece's work runs on the caller; with more jobs the
    // caller only runs finish.
    if (jobs == 1)
      EXPECT_EQ(on_workers, 0);
    else
      EXPECT_EQ(on_workers, 100);
  }
}

TEST(RunPiecesInOrder, OneJobFinishesEachPieceRightAfterItsWork) {
  std::string order;
  run_pieces_in_order(
      3, 1, 8, [&](std::size_t i) { order += "w" + std::to_string(i); },
      [&](std::size_t i) { order += "f" + std::to_string(i); });
  // The string needs no lock, since with one job both functions run on this thread.
  EXPECT_EQ(order, "w0f0w1f1w2f2");
}

TEST(RunPiecesInOrder, KeepsJobsAndWindowLimits) {
  const struct {
    unsigned jobs;
    std::size_t window;
  } cases[] = {{3, 3}, {3, 7}, {4, 1}};  // a window below the jobs counts as the jobs
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.jobs) + " jobs, window " + std::to_string(c.window));
    // The same raising that the pool does: 4 jobs with window 1 give a window of 4.
    const std::size_t window = std::max<std::size_t>(c.window, c.jobs);
    std::atomic<int> working{0}, most_working{0};
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> window_kept{true};
    run_pieces_in_order(
        60, c.jobs, c.window,
        [&](std::size_t i) {
          // With a window of 3, piece 3 may start only after finish(0) has stored 1 here; seeing 0
          // would mean that four pieces were in flight.
          if (i >= finished + window) window_kept = false;
          int now = ++working;
          // Raises the recorded maximum to this worker's count. A failed exchange reloads the
          // current maximum into most, so the loop ends once the record is at least now.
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
    // Without this check, a pool that ran one piece at a time would pass the limits above.
    EXPECT_GT(most_working, 1) << "the workers never overlapped";
  }
}

TEST(RunPiecesInOrder, PiecesOfOneKeyNeverOverlapAndKeepTheirOrder) {
  std::mutex lock;
  std::vector<std::size_t> same_key_started, same_key_ended;
  std::atomic<int> same_key_working{0};
  bool overlapped = false;
  run_pieces_in_order(
      64, 8, 32,
      [&](std::size_t i) {
        // Pieces 0, 4, 8 and so on share one key; the others return an empty key, which holds
        // nothing back.
        const bool same = i % 4 == 0;
        if (same) {
          // The lock covers only the bookkeeping and is released before the sleep; held across it,
          // it would itself keep the pieces apart and hide an overlap.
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
  // Starts and ends are both compared, since the pool must begin pieces of one key in index order
  // and also end each before the next.
  EXPECT_EQ(same_key_started, expected);
  EXPECT_EQ(same_key_ended, expected);
}

struct Logged {
  std::thread::id thread;
  std::string text;
};
// A global, because the pool calls the earlier handler with null user data, so the list cannot be
// passed that way.
std::vector<Logged> *logged = nullptr;

void record_log(const gchar *, GLogLevelFlags, const gchar *text, gpointer) {
  logged->push_back({std::this_thread::get_id(), text});
}

TEST(RunPiecesInOrder, WhatWorkersLogComesOutInTheirPiecesTurn) {
  std::vector<Logged> lines;
  logged = &lines;
  // Must be installed before the run, as the pool takes the handler it finds then as the one to
  // replay held messages to.
  GLogFunc before = g_log_set_default_handler(record_log, nullptr);
  run_pieces_in_order(
      40, 4, 8,
      [](std::size_t i) {
        take_a_while(i);
        g_log("Test", G_LOG_LEVEL_WARNING, "work %zu", i);
        if (i % 5 == 0) g_log("Test", G_LOG_LEVEL_MESSAGE, "more of %zu", i);
      },
      [](std::size_t i) { g_log("Test", G_LOG_LEVEL_MESSAGE, "finish %zu", i); });
  g_log("Test", G_LOG_LEVEL_MESSAGE, "after");
  // The handler goes first, since record_log follows the pointer cleared next.
  g_log_set_default_handler(before, nullptr);
  logged = nullptr;

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 40; i++) {
    expected.push_back("work " + std::to_string(i));
    if (i % 5 == 0) expected.push_back("more of " + std::to_string(i));
    expected.push_back("finish " + std::to_string(i));
  }
  expected.push_back("after");  // the earlier handler is back
  std::vector<std::string> texts;
  for (const Logged &line : lines) {
    texts.push_back(line.text);
    // Workers' messages must also arrive on this thread, not just in order.
    EXPECT_EQ(line.thread, std::this_thread::get_id()) << line.text;
  }
  EXPECT_EQ(texts, expected);
}

TEST(UsableProcessorCount, FollowsTheAffinityMask) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(usable_processor_count(), static_cast<unsigned>(CPU_COUNT(&set)));

  // On a thread of its own, so that the test's own mask stays.
  unsigned on_one = 0;
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor in the process's own mask, as a fixed number might not be allowed
    // here. If pinning fails, on_one stays 0 and the test fails.
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
      if (CPU_ISSET(cpu, &set)) {
        CPU_SET(cpu, &one);
        break;
      }
    if (sched_setaffinity(0, sizeof one, &one) == 0) on_one = usable_processor_count();
  });
  pinned.join();
  EXPECT_EQ(on_one, 1u);
}

}  // namespace
