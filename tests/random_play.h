// Shared by the board tests that play random games: the rule of a board, and
// a random legal move.
#pragma once

#include <random>

#include "board.h"

// Puts rule r in force on b, with the exactly-five entries of long runs that
// it may look up built first.
inline void use_rule(Board& b, Rule r) {
  if (r != FREESTYLE) Patterns::init_exact_long();
  b.set_rule(r);
}

// Any cell of the board for the first stone, then one of the candidates;
// MOVE_NONE once a small board has no candidate left.
inline Move random_move(Board& b, std::mt19937& rng) {
  if (b.move_count == 0) return make_move(int(rng() % b.width()), int(rng() % b.height()));
  const MoveList& ml = b.candidates();
  return ml.count == 0 ? MOVE_NONE : ml.moves[rng() % ml.count];
}
