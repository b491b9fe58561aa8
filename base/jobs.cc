#include "base/jobs.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

// What was logged on a worker for a piece: the calls that log it again in
// the piece's turn.
using HeldMessages = std::vector<std::function<void()>>;

// Where the worker running on this thread keeps its piece's messages; null
// on every other thread, which logs as usual.
thread_local HeldMessages *held_messages = nullptr;

// Logs a piece's messages in its turn; on a worker, finishing the pieces of
// a nested run, they join those of the worker's own piece instead.
void log_held(HeldMessages &messages) {
  if (held_messages != nullptr) {
    for (std::function<void()> &message : messages) held_messages->push_back(std::move(message));
  } else {
    for (const std::function<void()> &log_again : messages) log_again();
  }
  messages.clear();
}

// While it lives, what workers log is held for their pieces' turns.
struct WorkerLogInPlace {
  explicit WorkerLogInPlace(const WorkerLog &log) : log(log) {
    if (log.start) log.start();
  }
  ~WorkerLogInPlace() {
    if (log.stop) log.stop();
  }
  const WorkerLog log;
};

constexpr std::size_t kNone = SIZE_MAX;
// Pieces whose work has ended are finished this many at a time at most, so
// that their places are given back to the workers often.
constexpr std::size_t kMostFinishedAtOnce = 64;

struct Pool {
  Pool(std::size_t count, const JobsPlan &plan, const std::function<bool(std::size_t)> &work,
       std::size_t workers)
      : count(count),
        plan(plan),
        work(work),
        workers(workers),
        batch_cost(std::max<std::uint64_t>(plan.batch_cost, 1)),
        costs(count, 1),
        needs(count, 0),
        by_needs(count),
        previous_same(count, kNone),
        next_same(count, kNone),
        done(count, 0),
        ended(count, 0),
        redo(count, 0),
        waiting(count, 0),
        batch_of(count, 0),
        messages(count) {
    for (std::size_t i = 0; i < count; i++) {
      if (plan.cost) costs[i] = std::max<std::uint64_t>(plan.cost(i), 1);
      if (plan.needs) needs[i] = plan.needs(i);
      by_needs[i] = i;
    }
    if (plan.needs)
      std::stable_sort(by_needs.begin(), by_needs.end(),
                       [&](std::size_t a, std::size_t b) { return needs[a] < needs[b]; });
    if (plan.key) {
      std::unordered_map<std::string, std::size_t> last_of_key;
      for (std::size_t i = 0; i < count; i++) {
        std::string key = plan.key(i);
        if (key.empty()) continue;
        auto [place, first] = last_of_key.try_emplace(std::move(key), i);
        if (first) continue;
        previous_same[i] = place->second;
        next_same[place->second] = i;
        place->second = i;
      }
    }
  }

  // Whether piece a goes to the workers after piece b.
  bool goes_after(std::size_t a, std::size_t b) const {
    if (plan.costly_first && costs[a] != costs[b]) return costs[a] < costs[b];
    return a > b;
  }

  const std::size_t count;
  const JobsPlan &plan;
  const std::function<bool(std::size_t)> &work;
  const std::size_t workers;
  const std::uint64_t batch_cost;
  std::vector<std::uint64_t> costs;        // by piece, at least 1
  std::vector<std::uint64_t> needs;        // by piece
  std::vector<std::size_t> by_needs;       // the pieces by what they need, then by index
  std::vector<std::size_t> previous_same;  // the piece before of the same key, or kNone
  std::vector<std::size_t> next_same;      // the piece after of the same key, or kNone

  std::mutex lock;
  std::condition_variable can_claim;   // workers wait here
  std::condition_variable piece_done;  // the calling thread waits here
  // All below is guarded by `lock`, but for the work's results by piece
  // (`redo`, `messages`), which the worker on the piece writes before it
  // marks the piece done, and the calling thread reads after.
  std::size_t released = 0;  // pieces of by_needs whose level was released
  // The pieces that may start, the next to go on top.
  std::priority_queue<std::size_t, std::vector<std::size_t>,
                      std::function<bool(std::size_t, std::size_t)>>
      startable{[this](std::size_t a, std::size_t b) { return goes_after(a, b); }};
  std::size_t claimed = 0;              // pieces handed to workers
  std::size_t claimed_end = 0;          // one past the last of them
  std::size_t finished = 0;             // pieces from the first whose finish has run
  std::vector<char> done;               // by piece: its work has been tried
  std::vector<char> ended;              // by piece: its work is over for good
  std::vector<char> redo;               // by piece: it was short of resources
  std::vector<char> waiting;            // by piece: put aside until its previous_same ends
  std::vector<std::size_t> batch_of;    // by piece
  std::vector<std::size_t> batch_left;  // by batch: its pieces not yet finished
  std::size_t batches_in_flight = 0;    // between the claim and the last finish
  std::uint64_t cost_in_flight = 0;
  std::size_t working = 0;  // batches being worked on
  bool paused = false;      // no batch is claimed while a piece is redone
  bool cancelled = false;
  std::vector<HeldMessages> messages;  // by piece

  // A run nested in a piece's work (a worker of `enclosing` called the
  // pool again) has no workers of its own: its calling thread works on its
  // pieces, and so do the enclosing pool's workers that have nothing else
  // to do. The runs nested in this pool's workers, which those may help:
  Pool *enclosing = nullptr;
  std::vector<Pool *> nested;  // guarded by `lock`
};

// The pool whose worker runs on this thread; null on every other thread.
thread_local Pool *worker_of = nullptr;

void release_up_to(Pool &pool, std::uint64_t level) {
  while (pool.released < pool.count && pool.needs[pool.by_needs[pool.released]] <= level)
    pool.startable.push(pool.by_needs[pool.released++]);
}

// The piece's work is over: the next one of its key may start.
void end_work(Pool &pool, std::size_t piece) {
  pool.ended[piece] = 1;
  const std::size_t later = pool.next_same[piece];
  if (later != kNone && pool.waiting[later]) {
    pool.waiting[later] = 0;
    pool.startable.push(later);
  }
}

bool may_start(const Pool &pool, std::size_t piece, const std::vector<std::size_t> &batch) {
  const std::size_t earlier = pool.previous_same[piece];
  return earlier == kNone || pool.ended[earlier] ||
         std::find(batch.begin(), batch.end(), earlier) != batch.end();
}

// Takes the next batch of pieces that may start, in index order, into
// `batch`; false when none may start now.
bool claim_batch(Pool &pool, std::vector<std::size_t> &batch) {
  batch.clear();
  if (pool.paused || pool.cancelled) return false;
  std::uint64_t batch_cost = 0;
  while (!pool.startable.empty()) {
    const std::size_t piece = pool.startable.top();
    if (!may_start(pool, piece, batch)) {
      pool.startable.pop();
      pool.waiting[piece] = 1;
      continue;
    }
    const std::uint64_t cost = pool.costs[piece];
    if (batch.empty()) {
      // The piece that the finishing waits for may always start.
      if (pool.batches_in_flight >= pool.workers && pool.cost_in_flight + cost > pool.plan.window &&
          piece != pool.finished)
        return false;
    } else if (batch_cost + cost > pool.batch_cost) {
      break;
    }
    pool.startable.pop();
    batch.push_back(piece);
    batch_cost += cost;
    if (batch_cost >= pool.batch_cost) break;
  }
  if (batch.empty()) return false;
  for (std::size_t piece : batch) pool.batch_of[piece] = pool.batch_left.size();
  pool.batch_left.push_back(batch.size());
  pool.batches_in_flight++;
  pool.cost_in_flight += batch_cost;
  pool.claimed += batch.size();
  pool.claimed_end = std::max(pool.claimed_end, batch.back() + 1);
  pool.working++;
  return true;
}

// Tells the threads that may claim the pool's batches to look again. Called
// without the pool's lock; for a nested run the enclosing pool's lock is
// taken first, so that a worker between its look and its wait cannot miss it.
void notify_claimers(Pool &pool) {
  if (pool.enclosing == nullptr) {
    pool.can_claim.notify_all();
    return;
  }
  {
    std::lock_guard<std::mutex> guard(pool.enclosing->lock);
  }
  pool.enclosing->can_claim.notify_all();
}

// Works on a claimed batch, without the pool's lock.
void work_batch(Pool &pool, const std::vector<std::size_t> &batch) {
  HeldMessages *const own = held_messages;
  for (std::size_t piece : batch) {
    held_messages = &pool.messages[piece];
    pool.redo[piece] = !pool.work(piece);
  }
  held_messages = own;
}

// Under the pool's lock: the batch's work is over. True when the claimers
// are to be told (notify_claimers, once the lock is given back).
bool end_batch(Pool &pool, const std::vector<std::size_t> &batch) {
  bool released_later = false;
  for (std::size_t piece : batch) {
    pool.done[piece] = 1;
    if (pool.redo[piece]) continue;
    released_later = released_later || pool.next_same[piece] != kNone;
    end_work(pool, piece);
  }
  pool.working--;
  pool.piece_done.notify_one();
  // Idle workers end once no batch is left that could nest a run.
  return released_later || (pool.working == 0 && pool.claimed == pool.count);
}

// Under the pool's lock: a batch of a run nested in one of its workers.
Pool *claim_nested_batch(Pool &pool, std::vector<std::size_t> &batch) {
  for (Pool *nested : pool.nested) {
    std::lock_guard<std::mutex> guard(nested->lock);
    if (claim_batch(*nested, batch)) return nested;
  }
  return nullptr;
}

void work_on_pieces(Pool &pool) {
  worker_of = &pool;
  std::vector<std::size_t> batch;
  std::unique_lock<std::mutex> guard(pool.lock);
  while (true) {
    Pool *from = nullptr;
    pool.can_claim.wait(guard, [&] {
      from = claim_batch(pool, batch) ? &pool : claim_nested_batch(pool, batch);
      return from != nullptr || pool.cancelled || (pool.claimed == pool.count && pool.working == 0);
    });
    if (from == nullptr) return;
    guard.unlock();
    work_batch(*from, batch);
    if (from == &pool) {
      guard.lock();
      if (end_batch(pool, batch)) pool.can_claim.notify_all();
      continue;
    }
    bool notify;
    {
      // The nested run may end, and be gone, as soon as this lock is given
      // back: its claimers are this pool's workers.
      std::lock_guard<std::mutex> nested_guard(from->lock);
      notify = end_batch(*from, batch);
    }
    guard.lock();
    if (notify) pool.can_claim.notify_all();
  }
}

// Waits, with no batch claimed meanwhile, until no worker works on one.
void wait_for_idle_workers(Pool &pool, std::unique_lock<std::mutex> &guard) {
  pool.piece_done.wait(guard, [&] { return pool.working == 0; });
}

// Stops the claiming of batches and waits until no worker works on one;
// returns holding the pool's lock.
std::unique_lock<std::mutex> pause_workers(Pool &pool) {
  std::unique_lock<std::mutex> guard(pool.lock);
  pool.paused = true;
  wait_for_idle_workers(pool, guard);
  return guard;
}

void resume_workers(Pool &pool) {
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.paused = false;
  }
  notify_claimers(pool);
}

// Does a piece again that was short of resources, on this thread while no
// other piece is worked on; what it gives now stands.
void redo_alone(Pool &pool, std::size_t piece) {
  {
    const std::unique_lock<std::mutex> guard = pause_workers(pool);
    if (pool.plan.drop_result)
      for (std::size_t later = piece + 1; later < pool.claimed_end; later++)
        if (pool.done[later] && !pool.redo[later]) {
          pool.plan.drop_result(later);
          pool.redo[later] = 1;
        }
  }
  pool.messages[piece].clear();
  pool.work(piece);
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.redo[piece] = 0;
    end_work(pool, piece);
  }
  resume_workers(pool);
}

// The pool whose `produce` or finishing runs on this thread, for run_alone
// and for runs nested there; null when none.
thread_local Pool *calling = nullptr;

// Waits until the piece's work is done. The calling thread of a nested run
// works on the run's batches meanwhile: the enclosing pool's workers may
// all be busy with runs of their own.
void wait_until_done(Pool &pool, std::size_t piece, std::unique_lock<std::mutex> &guard) {
  std::vector<std::size_t> batch;
  while (!pool.done[piece]) {
    if (pool.enclosing == nullptr || !claim_batch(pool, batch)) {
      pool.piece_done.wait(guard);
      continue;
    }
    guard.unlock();
    work_batch(pool, batch);
    guard.lock();
    if (end_batch(pool, batch)) {
      guard.unlock();
      notify_claimers(pool);
      guard.lock();
    }
  }
}

// Finishes every piece in index order as its work ends.
void finish_in_order(Pool &pool, const std::function<void(std::size_t)> &finish) {
  Pool *const around = calling;
  calling = &pool;
  for (std::size_t first = 0; first < pool.count;) {
    std::size_t last = first;
    {
      std::unique_lock<std::mutex> guard(pool.lock);
      wait_until_done(pool, first, guard);
      while (last + 1 < pool.count && pool.done[last + 1] && last + 1 - first < kMostFinishedAtOnce)
        last++;
    }
    for (std::size_t piece = first; piece <= last; piece++) {
      if (pool.redo[piece]) redo_alone(pool, piece);
      log_held(pool.messages[piece]);
      finish(piece);
    }
    {
      std::lock_guard<std::mutex> guard(pool.lock);
      for (std::size_t piece = first; piece <= last; piece++) {
        pool.cost_in_flight -= pool.costs[piece];
        if (--pool.batch_left[pool.batch_of[piece]] == 0) pool.batches_in_flight--;
      }
      pool.finished = last + 1;
    }
    notify_claimers(pool);
    first = last + 1;
  }
  calling = around;
}

bool run_on_this_thread(std::size_t count, const JobsPlan &plan,
                        const std::function<bool(std::size_t)> &work,
                        const std::function<void(std::size_t)> &finish) {
  if (plan.produce && !plan.produce([](std::uint64_t) {})) return false;
  for (std::size_t index = 0; index < count; index++) {
    work(index);
    finish(index);
  }
  return true;
}

// A run called from a worker's piece: its pieces are worked on by this
// thread and by the enclosing pool's idle workers, no new thread started.
bool run_nested(Pool &enclosing, std::size_t count, const JobsPlan &plan,
                const std::function<bool(std::size_t)> &work,
                const std::function<void(std::size_t)> &finish, std::size_t workers) {
  Pool pool(count, plan, work, workers);
  pool.enclosing = &enclosing;
  {
    std::lock_guard<std::mutex> guard(enclosing.lock);
    enclosing.nested.push_back(&pool);
  }
  const ReleasePieces release = [&pool](std::uint64_t level) {
    {
      std::lock_guard<std::mutex> guard(pool.lock);
      release_up_to(pool, level);
    }
    notify_claimers(pool);
  };
  const bool produced = !plan.produce || plan.produce(release);
  if (produced) {
    release(UINT64_MAX);
    finish_in_order(pool, finish);
  }
  {
    std::lock_guard<std::mutex> guard(enclosing.lock);
    enclosing.nested.erase(std::find(enclosing.nested.begin(), enclosing.nested.end(), &pool));
  }
  std::unique_lock<std::mutex> guard(pool.lock);
  pool.cancelled = true;
  wait_for_idle_workers(pool, guard);
  return produced;
}

}  // namespace

bool hold_worker_message(std::function<void()> log_again) {
  if (held_messages == nullptr) return false;
  held_messages->push_back(std::move(log_again));
  return true;
}

bool short_of_resources(int error) {
  return error == ENOMEM || error == EMFILE || error == ENFILE || error == EAGAIN;
}

void run_alone(const std::function<void()> &step) {
  Pool *const pool = calling;
  if (pool == nullptr) return step();
  pause_workers(*pool).unlock();
  step();
  resume_workers(*pool);
}

bool run_pieces_in_order(std::size_t count, const JobsPlan &plan,
                         const std::function<bool(std::size_t)> &work,
                         const std::function<void(std::size_t)> &finish) {
  const std::size_t workers = std::min<std::size_t>(plan.jobs, count);
  if (workers <= 1) return run_on_this_thread(count, plan, work, finish);
  // Called from a piece's work, from `produce` or from a finish.
  Pool *const around = worker_of ? worker_of : calling;
  if (around != nullptr) return run_nested(*around, count, plan, work, finish, workers);
  Pool pool(count, plan, work, workers);
  WorkerLogInPlace holding(plan.worker_log);
  std::vector<std::thread> threads;
  try {
    while (threads.size() < workers) threads.emplace_back(work_on_pieces, std::ref(pool));
  } catch (const std::system_error &) {
    // Fewer threads than asked for: go on with those there are.
  }
  if (threads.empty()) return run_on_this_thread(count, plan, work, finish);

  const ReleasePieces release = [&pool](std::uint64_t level) {
    {
      std::lock_guard<std::mutex> guard(pool.lock);
      release_up_to(pool, level);
    }
    pool.can_claim.notify_all();
  };
  calling = &pool;
  const bool produced = !plan.produce || plan.produce(release);
  if (produced) {
    release(UINT64_MAX);
    finish_in_order(pool, finish);
  } else {
    std::unique_lock<std::mutex> guard(pool.lock);
    pool.cancelled = true;
    pool.can_claim.notify_all();
    wait_for_idle_workers(pool, guard);
  }
  calling = nullptr;
  for (std::thread &thread : threads) thread.join();
  return produced;
}
