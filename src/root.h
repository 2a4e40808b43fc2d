// Kestrune, a gomoku engine.
// root: the main thread's turn, MainThread::search (declared in thread.h):
// the answers that need no search, the searches the think's task asks for
// (a move, the strength handicap's pick, the balances of YXBALANCEONE and
// YXBALANCETWO, the defences of YXSEARCHDEFEND), and the reply. The search of each thread is in search.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search.h"

// Lines ranked by each search of a balance (YXBALANCEONE, YXBALANCETWO):
// the moves beyond them are worse still for the side to move, and a balance
// seldom needs them.
constexpr size_t BALANCE_WIDTH = 16;

// The handicap of INFO strength s (0..100; 100 is full strength, no
// handicap): the deepest iteration, how many lines are ranked to pick from,
// the temperature of the pick (in evaluation units; a line worth T less than
// the best is e times less likely), and whether a line already proven lost is
// kept out while another is not. Every knob weakens as s falls.
struct StrengthLevel {
  int depth;
  size_t width;
  double temperature;
  bool avoid_losses;
};
StrengthLevel strength_level(int s);
// The index of the line a handicapped search plays among `lines` (best
// first), drawn with `random` (uniform over 64 bits).
size_t strength_pick(const RootExtMove* lines, size_t count, const StrengthLevel& level, uint64_t random);
// A 64-bit mix of x (splitmix64's finaliser): the handicap's draw.
uint64_t mix64(uint64_t x);
