// Kestrune, a gomoku engine.
// thread: the search threads and the pool that owns them, holds the game
// settings, keeps every thread's board in step and records the best thread.
// The search members of Thread are defined in search.cpp and threat.cpp,
// MainThread::search in root.cpp.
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
#include "timeman.h"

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
  // A cut (or a PV node's best move) by `best` found by the move loop at
  // `depth`: the killers and counter move as above, and the butterfly
  // history, where `best` rises and the other moves tried fall.
  void update_history(Move best, const Move* tried, int tried_count, Depth depth);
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
  // Threat-space search (threat.cpp): whether the side to move wins by
  // continuous threats (fours and open threes) within `depth` plies and
  // `budget` nodes, every defence considered, counter-fours included. A win
  // comes back with its mate distance (and, with PV, its line in
  // stack[ply].pv); anything else, a refutation as much as a spent budget, as
  // -SCORE_INFINITE.
  template <NodeType NT> Score vct(Depth depth, int budget);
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
  // How often a stone of each colour on each cell refuted the moves before
  // it (butterfly history): the picker orders by it among moves of like
  // static value. Kept like the killers, across searches of one game.
  int16_t history[2][ARRAY_CELLS] = {};
  std::vector<RootExtMove> rems;

  // The root filter of this thread: the pool's, plus the moves already ranked
  // in a YXNBEST iteration.
  RootFilter root_filter;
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

// What a think answers, by the command that started it: a move to play, the
// move (or pair of moves, one a side) after which the value comes closest to
// a target (YXBALANCEONE, YXBALANCETWO), or the best of the defences against
// the opponent's threat (YXSEARCHDEFEND).
enum class Task { PLAY, BALANCE_ONE, BALANCE_TWO, DEFEND };

class ThreadPool {
 public:
  ThreadPool() = default;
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
  // The largest table in MiB that fits under max_memory and in the machine's
  // memory while held_bytes more (a table in force, say) are held.
  size_t table_room_mb(uint64_t held_bytes) const;
  uint64_t least_memory() const;
  void reset();
  void clear_history();
  void set_rule(Rule r);
  // The candidate area of every board (0..CANDIDATE_AREAS - 1); the position
  // stays.
  void set_candidate_area(int a);
  // A board of w by h cells (MIN_BOARD_SIDE..BOARD_SIDE each), empty, on
  // every thread. A new size also forgets the table and the histories.
  void set_size(int w, int h);
  bool is_empty(Move m) const;
  bool is_foul(Move m);
  void do_move(Move m);
  // A pass in the game itself, where a board list puts two stones of one
  // side in a row: the other side's turn goes by without a stone.
  void do_pass();
  // Takes the last stone back, with the passes after it.
  void undo_move();
  void stop_and_wait();
  // A further search within the think under way, on the boards as they now
  // stand, ranking nbest root moves in budget_ms: every thread's search
  // state is reset. Called by the main thread while the helpers are idle.
  // False when the think has been stopped from outside.
  bool begin_stage(size_t nbest, int64_t budget_ms);

  Depth get_ply_max() const;
  uint64_t get_node_cnt() const;
  Score get_rem_score();
  Depth get_rem_depth();
  Thread* get_best_thread();
  void set_best_thread_with_rem(Thread* t, Score s, Depth d);
  // The best-thread vote after an iteration of t at depth d with value s: t
  // takes the record when it went deeper than the holder, unless the
  // holder's value is a win or a loss and s is neither.
  void vote_best_thread(Thread* t, Score s, Depth d);
  // The thread whose last result is played: the record's holder, or the main
  // thread when the holder has no result.
  Thread* result_thread();

  // The hard limits, polled inside the search: the turn budget and max_node.
  bool out_of_budget() const {
    return Time.turn_spent() || (Time.max_node && get_node_cnt() >= Time.max_node);
  }
  // Starts thinking; nbest root moves are ranked in every iteration. The
  // clock of the move runs from `received`, the moment its command was read:
  // whatever the command costs before the search starts (replaying the boards
  // under a new rule, building the long exactly-five entries) is part of the
  // time the manager measures.
  void think_and_move(int64_t received = now(), size_t nbest = 1, Task t = Task::PLAY, int target = 0);
  // Whether an iteration of depth d may be searched: max_depth, and the
  // depth a reduced strength allows.
  bool depth_allowed(int d) const { return Time.depth_allowed(d) && (depth_cap == 0 || d <= depth_cap); }

  std::vector<Thread*> threads;
  uint64_t thread_num = 0;
  Rule rule = FREESTYLE;
  int width = BOARD_SIDE;
  int height = BOARD_SIDE;
  int candidate_area = DEFAULT_CANDIDATE_AREA;
  // The root filter of the search under way, written by the main thread
  // before it wakes the helpers.
  RootFilter root_filter;
  bool show_info = false;
  bool swap2 = false;
  bool swap_allowed = false;
  std::atomic<bool> stop{false};
  // The whole process stays under this many bytes; 0 for no limit.
  uint64_t max_memory = 0;
  // The depth of the first iteration (INFO start_depth), 1 to 99; a smaller
  // max_depth cuts it.
  int start_depth = 1;
  // Board programs' settings, kept for the analysis output and the handicap:
  // which analysis lines to print (INFO show_detail, a bit field; 0 the
  // report lines alone) and the playing strength (INFO strength, 0 to 100;
  // 100 is full strength).
  uint32_t show_detail = 0;
  int strength = 100;
  // Root moves ranked in each iteration (YXNBEST); 1 otherwise.
  size_t multi_pv = 1;
  // Cells the root may not play, by YXBLOCK.
  CellSet blocked;
  // The show_detail lines are kept back while this is set: the searches of
  // positions other than the board program's (the replies YXBALANCETWO
  // weighs) would draw on the wrong board.
  bool detail_muted = false;
  // The think under way: its task, the value a balance aims at, and the
  // depth cap of a reduced strength (0: none).
  Task task = Task::PLAY;
  int balance_target = 0;
  int depth_cap = 0;
  // The handicap's random choices draw from this seed and the position
  // (INFO seed); set from the clock at start-up.
  uint64_t seed = 0;
  // Raised with `stop` by the protocol loop: a stop from outside, which ends
  // a think of several searches (YXBALANCETWO) rather than one of them.
  std::atomic<bool> halted{false};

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

// Whether the search under way is to unwind; read at every node.
inline bool stopped() { return Threads.stop.load(std::memory_order_relaxed); }

inline void Thread::poll_budget() {
  if ((node_cnt.load(std::memory_order_relaxed) & 511) == 511 &&
      (Threads.out_of_budget() || command_waiting()))
    Threads.stop = true;
}
