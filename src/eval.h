// Kestrune, a gomoku engine.
// eval: the static evaluation. Every empty cell is classified, for each side,
// by what a stone of that side there would make across its four lines (a
// five, an open four, a four-three, a double three, ...); the board keeps the
// number of cells of each class per side up to date with every move, and the
// position is scored from those counts with the tempo of the side to move.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "pattern.h"

class Board;

namespace Eval {

// The weight of a cell class for the side to move (MOVER) and for the side
// that has just moved (WAITER), in evaluation units.
enum Role { MOVER, WAITER };
extern int16_t Weight[2][CLASS_NB];
extern int16_t Tempo;  // the constant of the fit

// The value of the position for the side to move, averaged over this ply and
// the one before. The game must still be open (Board::check_wld found no
// result).
int evaluate(const Board& b);

// Reads finished games, one a line ("1", "0" or "0.5" for black's score, then
// the moves as x,y), and prints the features of every open position: the
// side to move's score, the ply, the class counts of both sides and their
// pattern counts (FOUR..ONE), the side to move first. For fitting Weight.
void features(std::istream& in, std::ostream& out);

}  // namespace Eval
