// Kestrune, a gomoku engine.
// movegen: the staged move picker and its generators.
#include "movegen.h"

#include <ostream>

#include "thread.h"

// --- placeholders ---
MoveGen::MoveGen(Board* b, Stage s, Move, bool, Depth, const Move*, Move) : last(moves), cur(0), board(b), stage(s) {}
ExtMove MoveGen::next_move() { return ExtMove::unpack(PACKED_NONE); }
int16_t MoveGen::score_of(Move) const { return 0; }
std::ostream& operator<<(std::ostream& os, const MoveGen&) { return os; }
