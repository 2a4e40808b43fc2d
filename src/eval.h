// Kestrune, a gomoku engine.
// eval: the static evaluation. Every empty cell is classified, for each side,
// by what a stone of that side there would make across its four lines (a
// five, an open four, a four-three, a double three, ...); the board keeps the
// number of cells of each class per side up to date with every move, and the
// position is scored from those counts with the tempo of the side to move.
#pragma once

#include <cstdint>
#include <iosfwd>

class Board;

namespace Eval {

// What a stone makes on one line: the strongest pattern it adds there, read
// from the MAKE bits of the cell's flags word.
enum LineType : int {
  LT_NONE, LT_ONE, LT_OPEN_ONE, LT_TWO, LT_OPEN_TWO, LT_THREE, LT_OPEN_THREE, LT_FOUR,
  LT_OPEN_FOUR, LT_FIVE, LT_NB
};

// MAKE_FIVE is bit 1 and MAKE_ONE bit 9: the lowest MAKE bit set is the
// strongest pattern made. An overline is not a gain.
constexpr int line_type(uint32_t flags) {
  const uint32_t make = (flags >> 1) & 0x1FF;
  return make ? 9 - __builtin_ctz(make) : LT_NONE;
}

// line_type by the MAKE bits (the low ten bits of a flags word), for the
// board's upkeep, which asks it twice for every changed word of every move:
// one load instead of a bit scan and a branch.
struct LineTypeTable {
  uint8_t of[1024];
  constexpr LineTypeTable() : of() {
    for (uint32_t make = 0; make < 1024; ++make) of[make] = uint8_t(line_type(make));
  }
};
inline constexpr LineTypeTable LineTypes{};

// A cell's key packs its four line types: type of direction d times 10^d.
constexpr int KEY_NB = 10000;
constexpr int KeyStep[4] = {1, 10, 100, 1000};

// What a stone on a cell makes across its four lines, strongest first.
enum CellClass : uint8_t {
  C_NONE,
  C_FIVE,            // completes a five
  C_OPEN_FOUR,       // an open four: wins unless the opponent has a five first
  C_DOUBLE_FOUR,     // two fours: wins the same way
  C_FOUR_THREE,      // a four and an open three: wins unless the block counters
  C_FOUR_THREE_CLOSED,  // a four and a closed three: the three may four next
  C_FOUR_TWO,        // a four and an open two
  C_FOUR,            // a four alone
  C_DOUBLE_THREE,    // two open threes
  C_THREE_THREE,     // an open three and a closed three
  C_THREE_TWO,       // an open three and an open two
  C_OPEN_THREE,      // an open three alone
  C_DOUBLE_CLOSED_THREE,
  C_CLOSED_THREE_TWO,
  C_CLOSED_THREE,
  C_DOUBLE_TWO,      // two open twos
  C_TWO_TWO,         // an open two and a closed two
  C_OPEN_TWO,
  C_TWO,
  C_ONES,            // only ones
  CLASS_NB
};

extern uint8_t ClassOf[KEY_NB];

// The classes that win outright for the side that gets to play them (unless
// the other side has a five first): open four, double four, four-three.
inline bool wins_outright(int cls) { return cls >= C_OPEN_FOUR && cls <= C_FOUR_THREE; }
// How many cells of those classes a side has, from its class counts.
inline int outright_wins(const int16_t* counts) {
  return counts[C_OPEN_FOUR] + counts[C_DOUBLE_FOUR] + counts[C_FOUR_THREE];
}

// The weight of a cell class for the side to move (MOVER) and for the side
// that has just moved (WAITER), in evaluation units.
enum Role { MOVER, WAITER };
extern int16_t Weight[2][CLASS_NB];
extern int16_t Tempo;  // the constant of the fit

// Fills ClassOf; idempotent. Board::table_init calls it.
void init();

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
