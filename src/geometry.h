// Kestrune, a gomoku engine.
// geometry: the lines of the board, the neighbourhoods of a cell, sets of
// cells and the Zobrist keys.
#pragma once

#include <cstdint>
#include <string>

#include "types.h"

// The 118 lines of the 20x20 board: 20 of constant x (DIR_H, line x), 20 of
// constant y (DIR_V, line 20 + y), 39 diagonals (DIR_DIAG, 40..78) and 39
// anti-diagonals (DIR_ANTI, 79..117). A cell's position on a line counts
// from the line's first cell: the one of least y on DIR_H, of least x on the
// others.
//
// Lines, positions and keys are those of the 20x20 board whatever the size in
// force: a smaller board of width w (x = 0..w-1) and height h (y = 0..h-1)
// keeps the same corner, its other cells are BORDER, and each line is cut to
// the span of positions that lie on it.

constexpr int LINE_NB = 118;
constexpr int LINE_SLOTS = 20;

enum Direction : int { DIR_H = 0, DIR_ANTI = 1, DIR_V = 2, DIR_DIAG = 3 };

// Index steps of the four directions.
extern const int D[4];
// The cells within two, three and four steps along the four lines.
extern const int N2[16];
extern const int N3[32];
extern const int N4[32];

// For every board cell and direction: the line through it (LineOf), its
// position on that line (PosOn), and LineOf * LINE_SLOTS + PosOn (SlotOf),
// where the word of that cell and direction lies in a per-line array, found
// with one load.
extern int32_t LineOf[ARRAY_CELLS][4];
extern int32_t PosOn[ARRAY_CELLS][4];
extern uint16_t SlotOf[ARRAY_CELLS][4];
// The number of positions of each line on the 20x20 board.
extern int LineLength[LINE_NB];

// The cell at position j of the line through m in direction d.
inline Move cell_on_line(Move m, int d, int j) { return Move(m + (j - PosOn[m][d]) * D[d]); }

// A cell in the notation of variations and board dumps, "j11": the letter of
// its y ('a' for 0), then width - x (x = 0 reads as the width, the last x as
// 1).

// The key of a stone of each colour on each cell. Cell 0 (never a board cell)
// stands for a pass.
extern uint64_t Zobrists[2][ARRAY_CELLS];

namespace Geometry {
// Fills the line tables and the keys. Idempotent and thread-safe; every new
// Board calls it.
void init();
}  // namespace Geometry

// A set of array cells, one bit each.
struct CellSet {
  uint64_t bits[ARRAY_CELLS / 64] = {};

  bool contains(Move m) const { return bits[m >> 6] >> (m & 63) & 1; }
  void insert(Move m) { bits[m >> 6] |= uint64_t(1) << (m & 63); }
  void erase(Move m) { bits[m >> 6] &= ~(uint64_t(1) << (m & 63)); }
  void insert_all(const CellSet& o) {
    for (int i = 0; i < ARRAY_CELLS / 64; ++i) bits[i] |= o.bits[i];
  }
  void erase_all(const CellSet& o) {
    for (int i = 0; i < ARRAY_CELLS / 64; ++i) bits[i] &= ~o.bits[i];
  }
  void clear() {
    for (uint64_t& w : bits) w = 0;
  }
  bool empty() const {
    for (uint64_t w : bits)
      if (w) return false;
    return true;
  }
};
