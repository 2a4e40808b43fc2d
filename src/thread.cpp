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
  if constexpr (!HAS_THREADS) {
    searching = false;
    return;
  }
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
  if (native_thread.joinable()) native_thread.join();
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
  // Without threads the search runs here, to its end; a command that
  // arrives meanwhile stops it through the poll (command_waiting). The pool
  // then has its main thread alone, and the call names it directly: that
  // build suspends the search's stack at the poll, and the tool that makes
  // this possible follows direct calls only.
  if constexpr (!HAS_THREADS) {
    searching = true;
    static_cast<MainThread*>(this)->MainThread::search();
    searching = false;
    return;
  }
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
  if constexpr (!HAS_THREADS) n = std::min<size_t>(n, 1);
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

  // New boards take the pool's size and rule at once.
  prepare_patterns();
  if (n >= 1) {
    threads.push_back(new MainThread(0));
    for (size_t i = 1; i < n; ++i) threads.push_back(new Thread(i));
  }

  for (Thread* t : threads) {
    t->board.set_size(width, height);
    t->clear_history();
  }
  for (size_t i = 1; i < threads.size(); ++i) threads[i]->board = threads[0]->board;
  boards_stale = false;
  fit_memory(n);
}

bool ThreadPool::fit_memory(size_t n, bool building_exact_long) const {
  const size_t cap = Memory::table_cap_mb(max_memory, footprint(n, building_exact_long));
  TT.set_cap(cap == 0 ? 1 : cap);
  return cap != 0;
}

uint64_t ThreadPool::footprint(size_t n, bool building_exact_long) const {
  const bool exact_long = building_exact_long || Patterns::exact_long_ready();
  return Memory::footprint(n, exact_long, building_exact_long);
}

bool ThreadPool::memory_fits() const {
  return Memory::table_cap_mb(max_memory, footprint(size_t(thread_num), false)) != 0;
}

uint64_t ThreadPool::least_memory() const {
  return footprint(size_t(thread_num), false) + Memory::MARGIN_BYTES + Memory::MiB;
}

void ThreadPool::reset() {
  prepare_patterns();
  for (Thread* t : threads) {
    t->board.reset();
    t->clear_history();
  }
  boards_stale = false;
}

void ThreadPool::clear_history() {
  for (Thread* t : threads) t->clear_history();
}

// The exactly-five entries of runs longer than 15 cells (some 88 MB, a
// second or so to build) are built only when a rule looks them up on a board
// with a side that can hold such a run; a 15x15 league never needs them.
bool ThreadPool::long_runs_needed() const {
  return rule != FREESTYLE && std::max(width, height) > Patterns::SHORT_EXACT_RUN;
}

// Under a memory limit the hash table first makes room for the build and its
// scratch, then takes back what the scratch leaves.
void ThreadPool::prepare_patterns() const {
  if (!long_runs_needed() || Patterns::exact_long_ready()) return;
  fit_memory(size_t(thread_num), true);
  Patterns::init_exact_long();
  fit_memory(size_t(thread_num));
}

// The boards recorded their patterns under the old rule. Taking a move back
// or playing next to an old stone would remove patterns looked up under the
// new rule that were never added, and the counts would drift. Replaying the
// moves rebuilds every board under the new rule. One copy serves all threads
// (they hold the same position); it lives on the heap because a board is far
// too big for the stack of the protocol thread.
void ThreadPool::sync_boards() {
  if (!boards_stale) return;
  boards_stale = false;
  prepare_patterns();
  if (!threads.empty()) {
    std::unique_ptr<Board> copy(new Board(threads[0]->board));
    for (Thread* t : threads) t->board = *copy;
  }
}

void ThreadPool::set_rule(Rule r) {
  if (r == rule) return;

  // Entries and killers found under another rule are worthless.
  TT.clear();
  clear_history();
  rule = r;
  boards_stale = true;
  // A manager sends the rule before the size (INFO rule 1, then START 15):
  // an empty board that would need the long runs under the new rule waits
  // until it is used, by which time the size has usually come.
  const bool empty = threads.empty() || main()->board.move_count == 0;
  if (!empty || !long_runs_needed() || Patterns::exact_long_ready()) sync_boards();
}

void ThreadPool::set_size(int w, int h) {
  if (w == width && h == height) {
    reset();
    return;
  }
  // Values learnt near another edge do not hold here.
  TT.clear();
  width = w, height = h;
  prepare_patterns();
  for (Thread* t : threads) {
    t->board.set_size(w, h);
    t->clear_history();
  }
  boards_stale = false;
}

bool ThreadPool::is_empty(Move m) const { return main()->board.cells[m] == EMPTY; }

bool ThreadPool::is_foul(Move m) {
  sync_boards();
  return main()->board.is_foul(m);
}

void ThreadPool::do_move(Move m) {
  sync_boards();
  for (Thread* t : threads) t->board.do_move(m);
}

void ThreadPool::undo_move() {
  sync_boards();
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

// While the clock is no limit (even its smaller share would grant the whole
// turn), time left unused in a turn is lost: the deepening goes on until the
// turn's budget is spent, and a partial iteration still searches the best
// move deeper and may find a better one. Only a clock that has to last
// stops it early, to save what the turn does not need.
bool ThreadPool::deepening_done(int64_t elapsed) const {
  const double budget = double(turn_time.load(std::memory_order_relaxed));
  if (min_turn_time == max_turn_time) return double(elapsed) >= budget;
  return double(elapsed) > 0.7 * budget;
}

// Every root exclusion goes through this one set, built by the main thread
// before it wakes the helpers: black's fouls under renju, which no move may
// be, and the cells YXBLOCK keeps the engine off. Blocked cells give way when
// they would leave no legal move; should every empty cell be a foul, nothing
// is excluded and black plays one, losing by the rules as it must.
void ThreadPool::build_root_filter() {
  Board& b = main()->board;
  const bool renju_black = rule == RENJU && b.side_to_move == BLACK;
  CellSet fouls;
  bool any_legal = false, any_allowed = false;
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (b.cells[m] == EMPTY) {
      if (renju_black && b.is_foul(Move(m)))
        fouls.insert(Move(m));
      else {
        any_legal = true;
        any_allowed |= !blocked.contains(Move(m));
      }
    }
  root_excluded.clear();
  if (!any_legal) return;
  root_excluded = fouls;
  if (any_allowed) root_excluded.insert_all(blocked);
}

void ThreadPool::think_and_move(int64_t received, size_t nbest) {
  start_time = received;
  sync_boards();
  update_turn_time();
  multi_pv = std::max<size_t>(nbest, 1);
  for (Thread* t : threads) t->reset_search();
  set_best_thread_with_rem(main(), 0, 0);
  stop = false;
  main()->start_searching();
}
