#include "layout/jobs.h"

#include <glib.h>
#include <sched.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace {

// A message logged on a worker, kept to be logged again in its turn.
struct HeldMessage {
  bool has_domain;
  std::string domain;
  GLogLevelFlags level;
  std::string text;
};
using HeldMessages = std::vector<HeldMessage>;

// Where the worker running on this thread keeps its piece's messages; null
// on every other thread, which logs as usual.
thread_local HeldMessages *held_messages = nullptr;

// The default log handler from before the workers started: GLib's own
// unless the program put another (this program's handlers take no data).
GLogFunc earlier_handler = nullptr;

void hold_or_log(const gchar *domain, GLogLevelFlags level, const gchar *text, gpointer) {
  if (held_messages != nullptr && !(level & G_LOG_FLAG_FATAL)) {
    held_messages->push_back({domain != nullptr, domain ? domain : "", level, text});
    return;
  }
  earlier_handler(domain, level, text, nullptr);
}

void log_held(HeldMessages &messages) {
  for (const HeldMessage &message : messages)
    earlier_handler(message.has_domain ? message.domain.c_str() : nullptr, message.level,
                    message.text.c_str(), nullptr);
  messages.clear();
}

// While it lives, what workers log is held for their pieces' turns.
struct HoldWorkerMessages {
  HoldWorkerMessages() { earlier_handler = g_log_set_default_handler(hold_or_log, nullptr); }
  ~HoldWorkerMessages() { g_log_set_default_handler(earlier_handler, nullptr); }
};

struct Pool {
  Pool(std::size_t count, std::size_t window, const std::function<void(std::size_t)> &work,
       const PieceKey &key)
      : count(count), window(window), work(work), key(key), done(window, 0), messages(window) {}

  const std::size_t count;
  const std::size_t window;
  const std::function<void(std::size_t)> &work;
  const PieceKey &key;

  std::mutex lock;
  std::condition_variable can_start;     // workers wait here
  std::condition_variable piece_done;    // the calling thread waits here
  std::size_t next = 0;                  // the next piece to start
  std::size_t finished = 0;              // pieces whose finish has run
  std::vector<char> done;                // by place (index % window)
  std::vector<HeldMessages> messages;    // by place
  std::multiset<std::string> busy_keys;  // of the pieces being worked on
  std::size_t keyed = SIZE_MAX;          // the piece whose key next_key is
  std::string next_key;
};

// Whether piece `pool.next` may start now.
bool next_may_start(Pool &pool) {
  if (pool.next >= pool.finished + pool.window) return false;
  if (!pool.key) return true;
  if (pool.keyed != pool.next) {
    pool.next_key = pool.key(pool.next);
    pool.keyed = pool.next;
  }
  return pool.next_key.empty() || pool.busy_keys.count(pool.next_key) == 0;
}

void work_on_pieces(Pool &pool) {
  std::unique_lock<std::mutex> guard(pool.lock);
  while (true) {
    pool.can_start.wait(guard, [&] { return pool.next == pool.count || next_may_start(pool); });
    if (pool.next == pool.count) return;
    const std::string key = pool.key ? pool.next_key : std::string();
    const std::size_t index = pool.next++;
    const std::size_t place = index % pool.window;
    if (!key.empty()) pool.busy_keys.insert(key);
    guard.unlock();

    held_messages = &pool.messages[place];
    pool.work(index);
    held_messages = nullptr;

    guard.lock();
    if (!key.empty()) {
      pool.busy_keys.erase(pool.busy_keys.find(key));
      pool.can_start.notify_all();
    }
    pool.done[place] = 1;
    pool.piece_done.notify_one();
  }
}

void run_on_this_thread(std::size_t count, const std::function<void(std::size_t)> &work,
                        const std::function<void(std::size_t)> &finish) {
  for (std::size_t index = 0; index < count; index++) {
    work(index);
    finish(index);
  }
}

}  // namespace

unsigned usable_processor_count() {
  // The mask may be larger than the fixed cpu_set_t; grow until it fits.
  for (int processors = CPU_SETSIZE; processors <= (1 << 20); processors *= 2) {
    cpu_set_t *set = CPU_ALLOC(processors);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    const bool got = sched_getaffinity(0, size, set) == 0;
    const int error = errno;
    const int count = got ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got) return count > 0 ? static_cast<unsigned>(count) : 1;
    if (error != EINVAL) break;
  }
  return 1;
}

void run_pieces_in_order(std::size_t count, unsigned jobs, std::size_t window,
                         const std::function<void(std::size_t)> &work,
                         const std::function<void(std::size_t)> &finish, const PieceKey &key) {
  const std::size_t workers = std::min<std::size_t>(jobs, count);
  if (workers <= 1) {
    run_on_this_thread(count, work, finish);
    return;
  }
  window = std::max<std::size_t>(window, workers);
  Pool pool(count, window, work, key);
  HoldWorkerMessages holding;
  std::vector<std::thread> threads;
  try {
    while (threads.size() < workers) threads.emplace_back(work_on_pieces, std::ref(pool));
  } catch (const std::system_error &) {
    // Fewer threads than asked for: go on with those there are.
  }
  if (threads.empty()) {
    run_on_this_thread(count, work, finish);
    return;
  }

  for (std::size_t index = 0; index < count; index++) {
    const std::size_t place = index % window;
    {
      std::unique_lock<std::mutex> guard(pool.lock);
      pool.piece_done.wait(guard, [&] { return pool.done[place] != 0; });
      pool.done[place] = 0;
    }
    log_held(pool.messages[place]);
    finish(index);
    {
      std::lock_guard<std::mutex> guard(pool.lock);
      pool.finished = index + 1;
    }
    pool.can_start.notify_all();
  }
  for (std::thread &thread : threads) thread.join();
}
