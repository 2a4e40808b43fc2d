// Kestrune, a gomoku engine.
// search: search values, the reduction tables, alpha-beta, VCF, iterative
// deepening and the root. The search members of Thread live in thread.h; the
// reports are written by protocol.
#pragma once

#include <cstdint>

#include "board.h"

// Value of a position for the side to move (negamax).
using Score = int16_t;
// Remaining depth in plies.
using Depth = int8_t;

constexpr Score SCORE_DRAW = 0;
constexpr Score SCORE_WIN = 32000;
constexpr Score SCORE_INFINITE = 32001;
constexpr Score SCORE_NONE = 32002;
constexpr Score SCORE_WIN_MIN = 31600;

constexpr int DEPTH_MAX = 120;
constexpr int PLY_MAX = 120;
constexpr Depth DEPTH_NONE_GIVEN = 127;  // the picker's depth where none applies

enum Bound : uint8_t { BOUND_NONE = 0, BOUND_UPPER = 1, BOUND_LOWER = 2, BOUND_EXACT = 3 };
enum NodeType { NON_PV = 0, PV = 1 };

inline bool is_win(int v) { return v > 31599; }
inline bool is_loss(int v) { return v < -31599; }

// Wins and losses are stored relative to the node that stores them.
inline Score score_to_table(Score v, int ply) {
  return v > 31599 ? Score(v + ply) : v < -31599 ? Score(v - ply) : v;
}
inline Score score_from_table(Score v, int ply) {
  return v > 31599 ? Score(v - ply) : v < -31599 ? Score(v + ply) : v;
}

// The result of one iteration of one thread.
struct RootExtMove {
  Score score = SCORE_NONE;
  Depth depth = 0;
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

struct StackEntry {
  Move* pv;
  Move killers[2];
};

extern Depth Reduction[2][121][400];
extern int FutilityMoveCount[2][121];

void search_init();
