// Kestrune, a gomoku engine.
// thread: search threads, the pool and the time budget.
#include "thread.h"

#include <algorithm>
#include <memory>

#include "memory.h"
#include "misc.h"
#include "tt.h"

ThreadPool Threads;

// ===========================================================================
// Thread

// The native thread starts last, once every member it touches is built, and
// the constructor returns only when that thread sits in its idle wait: from
// then on start_searching() cannot be lost.
Thread::Thread(size_t i) : idx(i) {
  native_thread = NativeThread([this] { idle_loop(); });
  wait_for_search_finished();
}

// Waiting first makes deleting a thread safe even if someone forgot to stop
// it: were the flags set mid-search, the loop would clear `searching` on its
// way back to the wait and the join would never return.
Thread::~Thread() {
  wait_for_search_finished();
  {
    std::lock_guard<std::mutex> lock(mutex);
    exit = true;
    searching = true;
  }
  cv.notify_all();
  native_thread.join();
}

void Thread::idle_loop() {
  // More than eight threads are spread over the processor groups; fewer stay
  // wherever the system puts them.
  if (Threads.thread_num > 8) bindThisThread(idx);

  while (true) {
    std::unique_lock<std::mutex> lock(mutex);
    searching = false;
    // Both the protocol thread and the main search thread may be waiting here
    // for the same helper, so everyone is woken.
    cv.notify_all();
    cv.wait(lock, [&] { return searching; });
    if (exit) return;
    lock.unlock();

    search();
  }
}

void Thread::start_searching() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    searching = true;
  }
  cv.notify_all();
}

void Thread::wait_for_search_finished() {
  std::unique_lock<std::mutex> lock(mutex);
  cv.wait(lock, [&] { return !searching; });
}

// ===========================================================================
// ThreadPool

ThreadPool::ThreadPool() : start_time(now()) {}

// Process exit: every thread leaves its idle loop and is joined, last first.
// The protocol loop has already stopped any search before returning.
ThreadPool::~ThreadPool() {
  if (thread_num == 0) return;
  thread_num = 0;
  if (!threads.empty()) main()->wait_for_search_finished();
  while (!threads.empty()) {
    delete threads.back();
    threads.pop_back();
  }
}

void ThreadPool::set(size_t n) {
  if (n == thread_num) return;
  // The table makes room before the new threads exist, and takes back what
  // fewer threads leave once they are gone.
  fit_memory(std::max<size_t>(n, size_t(thread_num)));
  thread_num = n;

  if (!threads.empty()) {
    // Helpers are started and collected by the main thread, so once it is
    // idle every helper is idle as well.
    main()->wait_for_search_finished();
    while (!threads.empty()) {
      delete threads.back();
      threads.pop_back();
    }
  }

  if (n >= 1) {
    threads.push_back(new MainThread(0));
    for (size_t i = 1; i < n; ++i) threads.push_back(new Thread(i));
  }

  for (Thread* t : threads) {
    t->board.reset();
    t->clear_history();
  }
  for (size_t i = 1; i < threads.size(); ++i) threads[i]->board = threads[0]->board;
  fit_memory(n);
}

bool ThreadPool::fit_memory(size_t n, bool building_exact_long) {
  const bool exact_long = building_exact_long || Patterns::exact_long_ready();
  const size_t cap =
      Memory::table_cap_mb(max_memory, Memory::footprint(n, exact_long, building_exact_long));
  TT.set_cap(cap == 0 ? 1 : cap);
  return cap != 0;
}

uint64_t ThreadPool::least_memory() const {
  return Memory::footprint(size_t(thread_num), Patterns::exact_long_ready(), false) +
         Memory::MARGIN_BYTES + Memory::MiB;
}

void ThreadPool::reset() {
  for (Thread* t : threads) {
    t->board.reset();
    t->clear_history();
  }
}

void ThreadPool::clear_history() {
  for (Thread* t : threads) t->clear_history();
}

void ThreadPool::set_rule(int r) {
  if (r == int(rule)) return;

  Rule next = r == 0 ? FREESTYLE : r == 1 ? EXACT_FIVE : (r == 2 || r == 4) ? RENJU : rule;

  // The exactly-five entries of long runs are built only when a rule needs
  // them. Under a memory limit the hash table first makes room for the build
  // and its scratch, then takes back what the scratch leaves.
  if ((next == EXACT_FIVE || next == RENJU) && !Patterns::exact_long_ready()) {
    fit_memory(size_t(thread_num), true);
    Patterns::init_exact_long();
    fit_memory(size_t(thread_num));
  }

  // Entries and killers found under another rule are worthless; they go even
  // when the value turns out to be one we ignore.
  TT.clear();
  clear_history();
  if (next == rule) return;
  rule = next;

  // The boards recorded their patterns under the old rule. Taking a move back
  // or playing next to an old stone would remove patterns looked up under
  // the new rule that were never added, and the counts would drift. Replaying
  // the moves rebuilds every board under the new rule. One copy serves all
  // threads (they hold the same position); it lives on the heap because a
  // board is far too big for the stack of the protocol thread.
  if (!threads.empty()) {
    std::unique_ptr<Board> copy(new Board(threads[0]->board));
    for (Thread* t : threads) t->board = *copy;
  }
}

bool ThreadPool::is_empty(Move m) const { return main()->board.cells[m] == EMPTY; }

bool ThreadPool::is_foul(Move m) { return main()->board.is_foul(m); }

void ThreadPool::do_move(Move m) {
  for (Thread* t : threads) t->board.do_move(m);
}

void ThreadPool::undo_move() {
  for (Thread* t : threads) t->board.undo_move();
}

void ThreadPool::stop_and_wait() {
  stop = true;
  for (Thread* t : threads) t->wait_for_search_finished();
}

Depth ThreadPool::get_ply_max() const {
  Depth deepest = 0;
  for (const Thread* t : threads)
    deepest = std::max(deepest, t->ply_max.load(std::memory_order_relaxed));
  return deepest;
}

uint64_t ThreadPool::get_node_cnt() const {
  uint64_t sum = 0;
  for (const Thread* t : threads) sum += t->node_cnt.load(std::memory_order_relaxed);
  return sum;
}

Score ThreadPool::get_rem_score() {
  std::lock_guard<std::mutex> lock(best_mutex);
  return rem.score;
}

Depth ThreadPool::get_rem_depth() {
  std::lock_guard<std::mutex> lock(best_mutex);
  return rem.depth;
}

Thread* ThreadPool::get_best_thread() {
  std::lock_guard<std::mutex> lock(best_mutex);
  return best_thread;
}

void ThreadPool::set_best_thread_with_rem(Thread* t, Score s, Depth d) {
  std::lock_guard<std::mutex> lock(best_mutex);
  best_thread = t;
  rem.score = s;
  rem.depth = d;
}

// ===========================================================================
// Time budget

namespace {

// min(X / share, timeout_turn) - 50 with X = time_left - 10000 s kept in
// reserve, never below 50 ms. The time values come straight from the manager,
// so the arithmetic is done wide enough that no value can overflow it.
//
// An increment, which the clock gains after every move, is spent on top of
// the share: a game of short moves then settles with the reserve on the
// clock, each move using about the increment, and a clock below the reserve
// (a negative spare) is built back up. The move never takes more than half of
// what the clock shows, whatever the increment; without one the share is
// always below that.
int64_t turn_bound(int64_t time_left, int64_t timeout_turn, int64_t increment, int share) {
  __int128 spare = (__int128)time_left - 10000;
  __int128 bound = std::min<__int128>(spare / share + increment, timeout_turn);
  bound = std::min<__int128>(bound, (__int128)time_left / 2) - 50;
  return bound < 50 ? 50 : int64_t(bound);
}

}  // namespace

void ThreadPool::update_turn_time() {
  max_turn_time = turn_bound(time_left, timeout_turn, time_increment, 6);
  // A spare below zero weighs less in the smaller share, which with an
  // increment could lift the lower bound over the upper one.
  min_turn_time = std::min(turn_bound(time_left, timeout_turn, time_increment, 18), max_turn_time);
  turn_time.store(max_turn_time, std::memory_order_relaxed);
}

// A new best move earns the whole budget back; each quiet iteration past
// depth 6 gives 3 % of it away, never below min_turn_time.
int64_t ThreadPool::next_turn_time(bool changed, int root_depth) {
  double candidate = changed ? double(max_turn_time) * 1.0
                             : double(turn_time.load(std::memory_order_relaxed)) *
                                   (root_depth > 6 ? 0.97 : 1.0);
  int64_t next = int64_t(candidate);
  next = next < min_turn_time ? min_turn_time : std::min(next, max_turn_time);
  turn_time.store(next, std::memory_order_relaxed);
  return next;
}

// Every root exclusion goes through this one set: the blocked cells, unless
// they leave no legal move at all (then the position is played as if nothing
// were blocked). Each thread starts its search from it.
MoveSet ThreadPool::root_exclusions() const {
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (is_board_cell(m) && is_empty(Move(m)) && !blocked.test(Move(m))) return blocked;
  return MoveSet();
}

void ThreadPool::think_and_move(size_t nbest) {
  start_time = now();
  update_turn_time();
  multi_pv = std::max<size_t>(nbest, 1);
  root_filter = root_exclusions();
  for (Thread* t : threads) t->reset_search();
  set_best_thread_with_rem(main(), 0, 0);
  stop = false;
  main()->start_searching();
}
