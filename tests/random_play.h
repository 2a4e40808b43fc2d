// Shared by the board tests that play random games: the rule of one test,
// and a random legal move.
#pragma once

#include <random>

#include "board.h"
#include "thread.h"

// Sets the process-wide rule for one test and puts the previous one back.
struct RuleScope {
  Rule saved;
  explicit RuleScope(Rule r) : saved(Threads.rule) {
    if (r != FREESTYLE) Patterns::init_exact_long();
    Threads.rule = r;
  }
  ~RuleScope() { Threads.rule = saved; }
};

// Any cell of the board for the first stone, then one of the candidates;
// MOVE_NONE once a small board has no candidate left.
inline Move random_move(Board& b, std::mt19937& rng) {
  if (b.move_count == 0) return make_move(int(rng() % b.width()), int(rng() % b.height()));
  const MoveList& ml = b.candidates();
  return ml.count == 0 ? MOVE_NONE : ml.moves[rng() % ml.count];
}
