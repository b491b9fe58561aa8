#include "fileio/interrupt_guard.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

// Every signal whose default action ends the program and that a handler
// can catch.
const int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM,   SIGTERM,
                              SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

std::atomic<int> open_guards{0};
std::atomic<bool> ending{false};

// The guards open on this thread, and a signal that came to it meanwhile,
// which it ends the program with once they are closed. Initial-exec, so
// that the handler reads them without the C library.
__attribute__((tls_model("initial-exec"))) thread_local volatile sig_atomic_t guards_here = 0;
__attribute__((tls_model("initial-exec"))) thread_local volatile sig_atomic_t signal_here = 0;

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  return set;
}

void pause_briefly() {
  struct timespec pause = {0, 1000000};  // 1 ms
  nanosleep(&pause, nullptr);
}

// Only async-signal-safe calls from here on. The guarded steps on other
// threads make only system calls, so they finish while this one waits.
void end_after_guards(int signal_number) {
  ending = true;
  while (open_guards > 0) pause_briefly();
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  raise(signal_number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  _exit(128 + signal_number);  // only when the default action did not end it
}

// A signal that comes to a thread inside a guard waits for the guard to
// close; the thread's system calls go on where they were.
void handle_ending_signal(int signal_number) {
  if (guards_here > 0) {
    signal_here = signal_number;
    return;
  }
  end_after_guards(signal_number);
}

void install_once() {
  for (int signal_number : kEndingSignals) {
    struct sigaction current{};
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action{};
    action.sa_handler = handle_ending_signal;
    action.sa_mask = ending_signals();  // one ending at a time
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void install_interrupt_handlers() {
  static std::once_flag installed;
  std::call_once(installed, install_once);
}

// No system call opens or closes a guard: a signal that comes to this
// thread meanwhile is held by the handler until the guard closes, and one
// that comes to another thread waits there for the open guards.
InterruptGuard::InterruptGuard() {
  guards_here = guards_here + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  open_guards++;
  if (ending) {
    // The handler is waiting for the guards to close; this one must not
    // start, and the program ends while this thread waits.
    open_guards--;
    while (true) pause_briefly();
  }
}

InterruptGuard::~InterruptGuard() {
  // Closed for the other threads first, then for this one's handler: a
  // signal in between is held, and ends the program just below.
  open_guards--;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guards_here = guards_here - 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (guards_here == 0 && signal_here != 0) end_after_guards(signal_here);
}
