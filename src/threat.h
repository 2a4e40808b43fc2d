// Kestrune, a gomoku engine.
// threat: the threat-space search, wins by continuous fours and open threes
// with every defence considered, and the defences it ranks for YXSEARCHDEFEND.
// Its members of Thread are declared in thread.h. The game search does not
// call it: its uses at the root (a win looked for before the deepening, the
// moves that leave the opponent such a win kept out) scored 50.0 % in 1000
// games at 0.1 s a move, and its uses inside the tree lost heavily.
#pragma once

#include <cstddef>

#include "board.h"
#include "eval.h"
#include "search.h"

class Thread;

// YXSEARCHDEFEND: the moves (among those `excluded` leaves) after which the
// opponent no longer wins by fours and threes. The opponent is threatened
// when it has a four or an open three on the board, or when a pass would
// leave it a win by threats. Each move is tried against the threat within a
// budget that the time of the move scales; a move whose refutation was not
// proven within it counts as a defence. Returns how many defences went into
// `defences`: 0 when nothing threatens, and when nothing defends.
size_t threat_defences(Thread& th, const CellSet* excluded, CellSet& defences);
