// Kestrune, a gomoku engine.
// search: search values, the reduction tables, alpha-beta, VCF, iterative
// deepening, multi-PV and the root filter. The search members of Thread live
// in thread.h; the main thread's turn is in root.h; the reports are written by
// report.
#pragma once

#include <cstdint>

#include "board.h"
#include "types.h"

constexpr int DEPTH_MAX = 120;
constexpr int PLY_MAX = 120;
constexpr Depth DEPTH_NONE_GIVEN = 127;  // the picker's depth where none applies

enum NodeType { NON_PV = 0, PV = 1 };


// Wins and losses are stored relative to the node that stores them.
inline Score score_to_table(Score v, int ply) {
  return is_win(v) ? Score(v + ply) : is_loss(v) ? Score(v - ply) : v;
}
inline Score score_from_table(Score v, int ply) {
  return is_win(v) ? Score(v - ply) : is_loss(v) ? Score(v + ply) : v;
}

// The result of one iteration of one thread.
struct RootExtMove {
  Score score = SCORE_NONE;
  Depth depth = 0;
  // Nodes the thread spent on this line: the iteration for the best move,
  // the search of its rank for a lower one (YXNBEST).
  uint64_t nodes = 0;
  Move pv[MAX_PLIES + 1] = {};
};

// Writes m followed by the variation in `from` (ended by 0) into `to`.
inline void write_pv(Move* to, Move m, const Move* from) {
  *to++ = m;
  for (int i = 0; i < MAX_PLIES - 1 && from[i] != MOVE_NONE; ++i) *to++ = from[i];
  *to = MOVE_NONE;
}

// The value of a position the board has already decided (a five, a full
// board, a foul, or a five forced within three plies), seen from the side to
// move at distance ply from the root. False while the game is open.
inline bool decided_value(const Board& b, int ply, Score& v) {
  int plies = 0;
  int result = b.check_wld(plies);
  if (result == int(b.side_to_move))
    v = Score(SCORE_WIN - ply - plies);
  else if (result == int(b.opponent))
    v = Score(ply + plies - SCORE_WIN);
  else if (result == DRAW)
    v = SCORE_DRAW;
  else
    return false;
  return true;
}

// What the root may play in the search under way. Every exclusion goes
// through this one set: black's fouls under renju, which no move may be; the
// cells YXBLOCK keeps the engine off; the cells outside the defences that
// YXSEARCHDEFEND ranks; and, in a thread ranking several moves (YXNBEST), the
// moves already ranked in the iteration. The pool holds the search's filter,
// built by the main thread before it wakes the helpers; each thread searches
// with a copy of its own. The picker of an active root generates no excluded
// cell (MoveGen's excluded set).
struct RootFilter {
  CellSet cells;
  // Whether the root searches through the filter: whenever a cell is
  // excluded, and whenever it ranks, which needs a root that names its moves
  // wherever the game stands.
  bool active = false;

  // The filter of a new search: the fouls and the blocked cells. Blocked
  // cells give way when they would leave no legal move; should every empty
  // cell be a foul, nothing is excluded and black plays one, losing by the
  // rules as it must.
  void build(Board& b, Rule rule, const CellSet& blocked);
  void exclude(Move m) {
    cells.insert(m);
    active = true;
  }
  // Whether the root may play m: an empty cell not excluded.
  bool playable(const Board& b, Move m) const { return m != MOVE_NONE && b.cells[m] == EMPTY && !cells.contains(m); }
  // The best playable move by static ordering alone; a reply when the search
  // has nothing to offer. MOVE_NONE only when no cell is playable.
  Move fallback_move(Board& b) const;
  // The set for the root's picker; nullptr for an inactive filter.
  const CellSet* picker_cells() const { return active ? &cells : nullptr; }
};

struct StackEntry {
  Move* pv;
  Move killers[2];
  // The move a singular-extension search leaves out of this node's moves.
  Move excluded;
};

// Butterfly history entries stay within +-HistoryMax; a node remembers the
// first MAX_TRIED moves it searched, for the history's maluses.
constexpr int HistoryMax = 8192;
constexpr int MAX_TRIED = 64;
// The history's share in a late move's reduction: a ply per HistoryReduceDiv
// (at most two). At 4096 it won its matches: +11 Elo over 5686 games at
// 0.1 s, +91 over 90 games at 1 s. At 2048 (up to four plies) it lost to
// 4096: -17.5 Elo over 1569 games at 0.1 s; at 8192 (one ply) too: -22 over
// 1336.
constexpr int HistoryReduceDiv = 4096;

extern Depth Reduction[2][121][400];
extern int FutilityMoveCount[2][121];

void search_init();

struct SearchTotals;
// The totals the INFO block gives beside each line, as they stand now.
SearchTotals search_totals();
// Whether the INFO blocks of show_detail are to be printed now.
bool pv_blocks_wanted();
