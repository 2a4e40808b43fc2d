// Kestrune, a gomoku engine.
// thread: search threads and the pool.
#include "thread.h"

#include <algorithm>
#include <memory>

#include "memory.h"
#include "misc.h"
#include "root.h"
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
    t->board.set_rule(rule);
    t->board.set_candidate_area(candidate_area);
    t->clear_history();
  }
  for (size_t i = 1; i < threads.size(); ++i) threads[i]->board = threads[0]->board;
  boards_stale = false;
  fit_memory(n);
}

// Besides max_memory, the machine's memory bounds the table: a request for
// more than it can hold beside the rest of the engine gets the largest table
// it can, rather than an allocation that fails or a machine that swaps.
bool ThreadPool::fit_memory(size_t n, bool building_exact_long) const {
  const uint64_t bytes = footprint(n, building_exact_long);
  const size_t cap = Memory::table_cap_mb(max_memory, bytes);
  const size_t ceiling = Memory::table_cap_mb(Memory::machine_limit(), bytes);
  TT.set_cap(std::max<size_t>(std::min(cap, ceiling), 1));
  return cap != 0;
}

size_t ThreadPool::table_room_mb(uint64_t held_bytes) const {
  const uint64_t bytes = footprint(size_t(thread_num), false) + held_bytes;
  return std::min(Memory::table_cap_mb(max_memory, bytes), Memory::table_cap_mb(Memory::machine_limit(), bytes));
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
    t->board.set_rule(rule);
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
// new rule that were never added, and the counts would drift. Each board is
// rebuilt under the new rule by replaying its moves.
void ThreadPool::sync_boards() {
  if (!boards_stale) return;
  boards_stale = false;
  prepare_patterns();
  for (Thread* t : threads) t->board.set_rule(rule);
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

void ThreadPool::set_candidate_area(int a) {
  if (a == candidate_area) return;
  candidate_area = a;
  sync_boards();
  for (Thread* t : threads) t->board.set_candidate_area(a);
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
    t->board.set_rule(rule);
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

void ThreadPool::do_pass() {
  sync_boards();
  for (Thread* t : threads) t->board.do_pass();
}

void ThreadPool::undo_move() {
  sync_boards();
  for (Thread* t : threads) {
    while (t->board.last_was_pass()) t->board.undo_pass();
    t->board.undo_move();
  }
}

void ThreadPool::stop_and_wait() {
  halted = true;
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

// One taking of the lock for the comparison and the update, so that two
// threads finishing at once cannot both win against the same record.
void ThreadPool::vote_best_thread(Thread* t, Score s, Depth d) {
  std::lock_guard<std::mutex> lock(best_mutex);
  if (d <= rem.depth) return;
  if ((is_win(rem.score) || is_loss(rem.score)) && !is_win(s) && !is_loss(s)) return;
  best_thread = t;
  rem.score = s;
  rem.depth = d;
}

Thread* ThreadPool::result_thread() {
  Thread* best = get_best_thread();
  return best && !best->rems.empty() ? best : main();
}

void ThreadPool::think_and_move(int64_t received, size_t nbest, Task t, int target) {
  sync_boards();
  const Board& b = main()->board;
  Time.start(received, (b.width() * b.height() - b.move_count + 1) / 2);
  task = t;
  balance_target = target;
  depth_cap = 0;
  if (t == Task::BALANCE_ONE || t == Task::BALANCE_TWO) nbest = BALANCE_WIDTH;
  // A reduced strength searches shallower and picks among several lines.
  if (t == Task::PLAY && strength < 100 && nbest == 1) {
    const StrengthLevel level = strength_level(strength);
    nbest = level.width;
    depth_cap = level.depth;
  }
  multi_pv = std::max<size_t>(nbest, 1);
  for (Thread* th : threads) th->reset_search();
  const int first_depth = Time.max_depth ? std::min(start_depth, Time.max_depth) : start_depth;
  for (Thread* th : threads) th->root_depth = int8_t(first_depth);
  set_best_thread_with_rem(main(), 0, 0);
  halted = false;
  stop = false;
  main()->start_searching();
}

bool ThreadPool::begin_stage(size_t nbest, int64_t budget_ms) {
  multi_pv = std::max<size_t>(nbest, 1);
  for (Thread* th : threads) th->reset_search();
  const int first_depth = Time.max_depth ? std::min(start_depth, Time.max_depth) : start_depth;
  for (Thread* th : threads) th->root_depth = int8_t(first_depth);
  set_best_thread_with_rem(main(), 0, 0);
  Time.start_stage(budget_ms);
  // Lowered before `halted` is read: the protocol loop raises halted before
  // stop, so a stop from outside is either seen here or lands after this.
  stop = false;
  if (halted) {
    stop = true;
    return false;
  }
  return true;
}
