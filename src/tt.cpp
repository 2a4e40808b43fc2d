// Kestrune, a gomoku engine.
// tt: the transposition table.
#include "tt.h"

#include "misc.h"
#include "thread.h"

TranspositionTable TT;

// --- placeholders ---
TranspositionTable::~TranspositionTable() {}
TTEntry* TranspositionTable::probe(uint64_t, bool& hit) const { hit = false; return nullptr; }
void TranspositionTable::clear() {}
void TranspositionTable::resize(size_t) {}
void TTEntry::save(uint64_t, Move, Score, Bound, bool, Depth) {}
