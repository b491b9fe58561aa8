#include "fileio/interrupt_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// In a child process: a guard is opened, "g" written to `report`, and after
// a pause "d" written and the guard closed, on a thread of its own or on
// the only one.
[[noreturn]] void guard_for_a_while(int report, bool on_a_thread) {
  install_interrupt_handlers();
  auto guarded = [report] {
    InterruptGuard guard;
    if (write(report, "g", 1) != 1) _exit(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (write(report, "d", 1) != 1) _exit(2);
  };
  if (on_a_thread) {
    std::thread worker(guarded);
    worker.join();
  } else {
    guarded();
  }
  // Waits for the signal to end it. Not pause(): ThreadSanitizer delivers a
  // signal that came in while blocked at its next intercepted call, which a
  // pause() already begun never makes, so the child would wait for ever.
  while (true) sleep(1);
}

TEST(InterruptGuard, AnEndingSignalWaitsForTheOpenGuardThenEndsTheProgram) {
  for (bool on_a_thread : {true, false}) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) +
                   (on_a_thread ? ", guard on another thread" : ", guard on the only thread"));
      int report[2];
      ASSERT_EQ(pipe(report), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(report[0]);
        guard_for_a_while(report[1], on_a_thread);
      }
      close(report[1]);
      char byte = 0;
      ASSERT_EQ(read(report[0], &byte, 1), 1);
      EXPECT_EQ(byte, 'g');
      kill(child, signal_number);
      // The guarded step finishes before the program ends.
      EXPECT_EQ(read(report[0], &byte, 1), 1);
      EXPECT_EQ(byte, 'd');
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      close(report[0]);
    }
  }
}

TEST(InterruptGuard, AnIgnoredSignalStaysIgnored) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);
    install_interrupt_handlers();
    raise(SIGHUP);
    _exit(7);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

}  // namespace
