// Kestrune, a gomoku engine.
// thread: search threads, the pool and the time budget.
#include "thread.h"

#include "misc.h"
#include "tt.h"

ThreadPool Threads;

// --- placeholders ---
Thread::Thread(size_t i) : idx(i) {}
Thread::~Thread() {}
void Thread::idle_loop() {}
void Thread::start_searching() {}
void Thread::wait_for_search_finished() {}
ThreadPool::ThreadPool() : start_time(now()) {}
ThreadPool::~ThreadPool() {}
void ThreadPool::set(size_t) {}
void ThreadPool::reset() {}
void ThreadPool::clear_history() {}
void ThreadPool::set_rule(int) {}
bool ThreadPool::is_empty(Move) const { return false; }
bool ThreadPool::is_foul(Move) { return false; }
void ThreadPool::do_move(Move) {}
void ThreadPool::undo_move() {}
void ThreadPool::stop_and_wait() {}
Depth ThreadPool::get_ply_max() const { return 0; }
uint64_t ThreadPool::get_node_cnt() const { return 0; }
Score ThreadPool::get_rem_score() { return 0; }
Depth ThreadPool::get_rem_depth() { return 0; }
Thread* ThreadPool::get_best_thread() { return nullptr; }
void ThreadPool::set_best_thread_with_rem(Thread*, Score, Depth) {}
void ThreadPool::update_turn_time() {}
int64_t ThreadPool::next_turn_time(bool, int) const { return 0; }
void ThreadPool::think_and_move() {}
