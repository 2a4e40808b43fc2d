// Kestrune, a gomoku engine.
// search: search values, the reduction tables, alpha-beta, VCF, iterative
// deepening and the reports. The search members of Thread live in thread.h.
#pragma once

#include <cstdint>
#include <string>

#include "board.h"
#include "types.h"

constexpr int DEPTH_MAX = 120;
constexpr int PLY_MAX = 120;
constexpr Depth DEPTH_NONE_GIVEN = 127;  // the picker's depth where none applies

enum NodeType { NON_PV = 0, PV = 1 };

// The threat-space search at the root (search.cpp): a win of the side to
// move looked for before the alpha-beta, and the moves that leave the
// opponent such a win kept out. Both are off: 1000 games at 0.1 s a move
// showed no gain over the alpha-beta alone, which finds these wins itself.
constexpr bool RootVct = false;
constexpr bool RootVctDefence = false;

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
  Move pv[MAX_PLIES + 1] = {};
};

struct StackEntry {
  Move* pv;
  Move killers[2];
};

extern Depth Reduction[2][121][400];
extern int FutilityMoveCount[2][121];

void search_init();

// Text forms of a move: the protocol's "x,y" and the variation's "j11".
std::string move_to_string(Move m);
std::string move_to_coord(Move m);
// A node count with its unit, as the report prints it.
std::string format_nodes(uint64_t n);
// The report line of a search result: nodes searched (the report counts one
// more than the threads did), the deepest ply reached, elapsed ms (likewise
// one more) and whether the variation goes with it. A rank (YXNBEST) stands
// in parentheses after "MESSAGE".
std::string format_report(const RootExtMove& r, uint64_t nodes, int ply_max, int64_t elapsed, bool with_pv,
                          int rank = 0);
