// Kestrune, a gomoku engine.
// search: search tables, alpha-beta, VCF, iterative deepening and reports.
#include "search.h"

#include <cmath>

#include "misc.h"
#include "movegen.h"
#include "thread.h"
#include "tt.h"

#include <algorithm>

Depth Reduction[2][121][400];
int FutilityMoveCount[2][121];

// Both tables depend on nothing but the depth and the move number, so they are
// filled once at start-up and only read afterwards, by every thread.
void search_init() {
  for (int i = 0; i <= 120; ++i) {
    double s = std::sqrt(double(i));
    FutilityMoveCount[0][i] = std::min(8, int(std::round(5 * s - 2)));
    FutilityMoveCount[1][i] = std::min(32, int(std::round(15 * s - 12)));
  }

  // ln 0 has no value, so row d = 0 and column m = 0 are set to 0 by hand;
  // row 1 and column 1 come out 0 by themselves (ln 1 = 0).
  for (int t = 0; t < 2; ++t)
    for (int m = 0; m < 400; ++m) Reduction[t][0][m] = 0;
  for (int d = 1; d <= 120; ++d) {
    Reduction[0][d][0] = Reduction[1][d][0] = 0;
    for (int m = 1; m < 400; ++m) {
      int r = int(std::round(std::log(double(d)) * std::log(double(m)) * 0.5));
      Reduction[NON_PV][d][m] = Depth(r);
      Reduction[PV][d][m] = Depth(std::max(0, r - 1));
    }
  }
}

// Killers and counter moves survive from one search to the next; only a new
// game, a new thread set, a rule change or a hash clear forgets them.
void Thread::clear_history() {
  for (StackEntry& se : stack) {
    se.pv = nullptr;
    se.killers[0] = se.killers[1] = MOVE_NONE;
  }
  std::fill(std::begin(counter_moves), std::end(counter_moves), MOVE_NONE);
}

void Thread::update_history(Move m) {
  Move* killers = stack[ply].killers;
  // Keeping a repeated killer out of the second slot leaves room for a
  // different refutation there.
  if (killers[0] != m) {
    killers[1] = killers[0];
    killers[0] = m;
  }
  if (board.move_count > 0) counter_moves[board.move_stack[board.move_count - 1]] = m;
}

void Thread::reset_alphabeta() {
  pv[0] = MOVE_NONE;
  ply = 0;
  stack[0].pv = pv;
}

void Thread::reset_search() {
  // Other threads sum these for the report line while we search; a relaxed
  // store keeps that well defined.
  ply_max.store(0, std::memory_order_relaxed);
  root_depth = 1;
  node_cnt.store(0, std::memory_order_relaxed);
  rems.clear();
  reset_alphabeta();
}

// --- placeholders ---
void Thread::search() {}
void MainThread::search() {}
void Thread::print_message() const {}
