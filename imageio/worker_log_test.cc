/*
 * Runs forty pieces on four jobs with a recording log handler in place, then checks that the
 * messages come out in piece order and on the calling thread.
 */
#include "imageio/worker_log.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Logged {
  std::thread::id thread;
  std::string text;
};
// Global because GLib's handler is a plain function; it points at the test's own vector only while
// the test runs.
std::vector<Logged> *logged = nullptr;

void record_log(const gchar *, GLogLevelFlags, const gchar *text, gpointer) {
  logged->push_back({std::this_thread::get_id(), text});
}

TEST(GlibWorkerLog, WhatWorkersLogComesOutInTheirPiecesTurn) {
  std::vector<Logged> lines;
  logged = &lines;
  // Must come before the run, whose worker log saves the current default handler and passes the
  // held messages to it.
  GLogFunc before = g_log_set_default_handler(record_log, nullptr);
  JobsPlan plan;
  plan.jobs = 4;
  plan.window = 8;
  plan.worker_log = glib_worker_log();
  run_pieces_in_order(
      40, plan,
      [](std::size_t i) {
        // Later pieces of each group of eight end first.
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (8 - i % 8)));
        // Piece 0 sleeps 400 microseconds and piece 7 only 50, so unheld messages would tend to
        // come out of order.
        g_log("Test", G_LOG_LEVEL_WARNING, "work %zu", i);
        if (i % 5 == 0) g_log("Test", G_LOG_LEVEL_MESSAGE, "more of %zu", i);
        return true;
      },
      [](std::size_t i) { g_log("Test", G_LOG_LEVEL_MESSAGE, "finish %zu", i); });
  g_log("Test", G_LOG_LEVEL_MESSAGE, "after");
  g_log_set_default_handler(before, nullptr);
  logged = nullptr;

  // Starts with work 0, more of 0, finish 0, work 1, finish 1.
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
    EXPECT_EQ(line.thread, std::this_thread::get_id()) << line.text;
  }
  EXPECT_EQ(texts, expected);
}

}  // namespace
