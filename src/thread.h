// Kestrune, a gomoku engine.
// thread: the search threads, the pool that owns them and holds the game
// settings, and the time budget of a move.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "board.h"
#include "misc.h"
#include "search.h"

class Thread {
 public:
  explicit Thread(size_t idx);
  virtual ~Thread();
  virtual void search();

  void idle_loop();
  void start_searching();
  void wait_for_search_finished();

  void clear_history();
  void update_history(Move m);
  void reset_alphabeta();
  void reset_search();
  void print_message() const;
  Score search_iteration();
  bool search_lower_ranks(RootExtMove& first);
  // The previous result of the root search in progress: the last recorded
  // iteration for rank 1, the last complete set of lines for a lower rank.
  const RootExtMove* root_hint() const {
    if (root_rank == 0) return rems.empty() ? nullptr : &rems.back();
    return root_rank < lines.size() ? &lines[root_rank] : nullptr;
  }

  template <NodeType NT> Score alphabeta(Score alpha, Score beta, Depth depth, bool verify);
  template <NodeType NT> Score vcf(Depth depth, bool at_root);
  // Threat-space search: whether the side to move wins by continuous threats
  // (fours and open threes) within `depth` plies and `budget` nodes, every
  // defence considered, counter-fours included. A win comes back with its
  // mate distance (and, with PV, its line in stack[ply].pv); anything else,
  // a refutation as much as a spent budget, as -SCORE_INFINITE. With a
  // width, the attacker tries at most that many threats a node, the most
  // forcing first: cheaper, and blind to the wins it leaves out.
  template <NodeType NT> Score vct(Depth depth, int budget, int width = 0);
  // Whether the last threat search ended for want of nodes (or a stop)
  // rather than by refuting every attack.
  bool vct_ran_out() const { return vct_aborted; }

  Board board;
  int8_t ply = 0;
  std::atomic<int8_t> ply_max{0};
  int8_t root_depth = 1;
  std::atomic<uint64_t> node_cnt{0};
  Move pv[MAX_PLIES + 1] = {};
  StackEntry stack[MAX_PLIES + 1] = {};
  Move counter_moves[ARRAY_CELLS] = {};
  std::vector<RootExtMove> rems;

  // The root filter of this thread: the pool's root_excluded, plus the moves
  // already ranked in a YXNBEST iteration; and whether the root is filtered
  // (it is whenever it ranks).
  CellSet root_filter;
  bool root_filtered = false;
  // YXNBEST: the rank searched now (0 = the best move), the lines of the last
  // complete iteration in rank order, and those of the iteration in progress.
  size_t root_rank = 0;
  std::vector<RootExtMove> lines;
  std::vector<RootExtMove> lines_cur;
  bool lines_reported = false;

  std::mutex mutex;
  std::condition_variable cv;
  size_t idx;
  bool exit = false;
  bool searching = true;
  NativeThread native_thread;

 protected:
  template <NodeType NT> Score vct_attack(Depth depth, bool at_root, Move* pv_out);
  template <NodeType NT> Score vct_defend(Depth depth, Move* pv_out);
  template <NodeType NT, bool AttackerMoves> Score vct_child(Move m, Depth depth, Move* pv_out);
  bool vct_spent();
  // Nodes the threat-space search in progress may still visit, and whether
  // it ran out of them (or was stopped) rather than finding no win.
  // vct_cut: an iteration met its depth limit somewhere.
  int vct_left = 0;
  int vct_width = 0;
  bool vct_aborted = false;
  bool vct_cut = false;

  // Every 512 nodes of this thread the clock and the node limit are read; the
  // pool stops when either is spent.
  void poll_budget();
  void count_node() {
    node_cnt.store(node_cnt.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (ply > ply_max.load(std::memory_order_relaxed))
      ply_max.store(ply, std::memory_order_relaxed);
  }
};

class MainThread : public Thread {
 public:
  using Thread::Thread;
  ~MainThread() override = default;
  void search() override;
};

class ThreadPool {
 public:
  ThreadPool();
  ~ThreadPool();

  MainThread* main() const { return static_cast<MainThread*>(threads.front()); }

  void set(size_t n);
  // Caps the hash table so that the process, with n threads (and, while it is
  // built, the exactly-five table of long runs), stays under max_memory.
  // False when not even the smallest table (1 MiB) fits; the table is then
  // 1 MiB.
  bool fit_memory(size_t n, bool building_exact_long = false) const;
  bool fit_memory() const { return fit_memory(size_t(thread_num)); }
  // Whether the engine fits under max_memory as it stands, and the bytes it
  // needs with the smallest table.
  bool memory_fits() const;
  uint64_t least_memory() const;
  void reset();
  void clear_history();
  void set_rule(Rule r);
  // A board of w by h cells (MIN_BOARD_SIDE..BOARD_SIDE each), empty, on
  // every thread. A new size also forgets the table and the histories.
  void set_size(int w, int h);
  bool is_empty(Move m) const;
  bool is_foul(Move m);
  void do_move(Move m);
  void undo_move();
  void stop_and_wait();

  Depth get_ply_max() const;
  uint64_t get_node_cnt() const;
  Score get_rem_score();
  Depth get_rem_depth();
  Thread* get_best_thread();
  void set_best_thread_with_rem(Thread* t, Score s, Depth d);

  void update_turn_time();
  // The soft-limit step after an iteration of the main thread: sets and
  // returns the new turn_time.
  int64_t next_turn_time(bool changed, int root_depth);
  // After that step: true when elapsed ms exceed 0.7 of turn_time, which
  // leaves too little for another iteration to be worth starting; only once
  // the whole budget is spent while the clock does not bound the turn
  // (min_turn_time == max_turn_time).
  bool deepening_done(int64_t elapsed) const;
  // The hard limits, polled inside the search: the turn budget and max_node.
  bool out_of_budget() const {
    return now() - start_time > turn_time.load(std::memory_order_relaxed) ||
           (max_node && get_node_cnt() >= max_node);
  }
  // Whether an iteration of depth d may still be searched under max_depth.
  bool depth_allowed(int d) const { return max_depth == 0 || d <= max_depth; }
  // Starts thinking; nbest root moves are ranked in every iteration. The
  // clock of the move runs from `received`, the moment its command was read:
  // whatever the command costs before the search starts (replaying the boards
  // under a new rule, building the long exactly-five entries) is part of the
  // time the manager measures.
  void think_and_move(int64_t received = now(), size_t nbest = 1);
  // Builds root_excluded for the search under way (main thread).
  void build_root_filter();

  std::vector<Thread*> threads;
  uint64_t thread_num = 0;
  Rule rule = FREESTYLE;
  int width = BOARD_SIDE;
  int height = BOARD_SIDE;
  // Cells the root may not play in the search under way: black's fouls under
  // renju and the blocked cells (build_root_filter). Written by the main
  // thread before it wakes the helpers.
  CellSet root_excluded;
  bool show_info = false;
  bool swap2 = false;
  bool swap_allowed = false;
  std::atomic<bool> stop{false};
  int64_t timeout_turn = 2147483647;
  int64_t timeout_match = 2147483647;
  int64_t time_left = 2147483647;
  int64_t time_increment = 0;
  // Search limits per move; 0 for none.
  uint64_t max_node = 0;
  int max_depth = 0;
  // The whole process stays under this many bytes; 0 for no limit.
  uint64_t max_memory = 0;
  // Root moves ranked in each iteration (YXNBEST); 1 otherwise.
  size_t multi_pv = 1;
  // Cells the root may not play, by YXBLOCK.
  CellSet blocked;
  std::atomic<int64_t> turn_time{0};
  int64_t max_turn_time = 0;
  int64_t min_turn_time = 0;
  int64_t start_time;

 private:
  bool long_runs_needed() const;
  uint64_t footprint(size_t n, bool building_exact_long) const;
  void prepare_patterns() const;
  // Rebuilds the boards under the rule in force if a rule change left them
  // waiting. Every operation that reads or changes the boards' patterns
  // calls it first.
  void sync_boards();

  bool boards_stale = false;

  std::mutex best_mutex;
  RootExtMove rem;
  Thread* best_thread = nullptr;
};

extern ThreadPool Threads;

inline void Thread::poll_budget() {
  if ((node_cnt.load(std::memory_order_relaxed) & 511) == 511 &&
      (Threads.out_of_budget() || command_waiting()))
    Threads.stop = true;
}
