// Kestrune, a gomoku engine.
// geometry: the line tables and the Zobrist keys.
#include "geometry.h"

#include <initializer_list>
#include <mutex>
#include <string>

// Builds the lookup tables that turn a cell and a direction into a line, a position and a slot,
// plus the stone keys. Geometry::init runs both builders once; the tables hold only zeros before
// that, so it must come before any lookup.
const int D[4] = {1, 31, 32, 33};
const int N2[16] = {-66, -64, -62, -33, -32, -31, -2, -1, 1, 2, 31, 32, 33, 62, 64, 66};
const int N3[32] = {-99, -96, -93, -66, -65, -64, -63, -62, -34, -33, -32,
                    -31, -30, -3,  -2,  -1,  1,   2,   3,   30,  31,  32,
                    33,  34,  62,  63,  64,  65,  66,  93,  96,  99};
const int N4[32] = {-132, -128, -124, -99, -96, -93, -66, -64, -62, -33, -32,
                    -31,  -4,   -3,   -2,  -1,  1,   2,   3,   4,   31,  32,
                    33,   62,   64,   66,  93,  96,  99,  124, 128, 132};

int32_t LineOf[ARRAY_CELLS][4];
int32_t PosOn[ARRAY_CELLS][4];
uint16_t SlotOf[ARRAY_CELLS][4];
int LineLength[LINE_NB];
uint64_t Zobrists[2][ARRAY_CELLS];

namespace {

void init_lines() {
  for (int m = 0; m < ARRAY_CELLS; ++m) {
    if (!is_board_cell(m)) continue;
    int x = move_x(Move(m)), y = move_y(Move(m));
    LineOf[m][0] = x, PosOn[m][0] = y;
    LineOf[m][2] = 20 + y, PosOn[m][2] = x;
    for (int d : {1, 3}) {
      int c = m, steps = 0;
      while (is_board_cell(c - D[d])) c -= D[d], ++steps;
      int x0 = move_x(Move(c)), y0 = move_y(Move(c));
      int line = d == 3 ? (x0 == 0 ? 40 + y0 : 59 + x0) : (x0 == 0 ? 79 + y0 : 98 + x0);
      LineOf[m][d] = line, PosOn[m][d] = steps;
    }
  }
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (is_board_cell(m))
      for (int d = 0; d < 4; ++d) {
        // Starts at zero and grows to the line's highest position plus one.
        int& len = LineLength[LineOf[m][d]];
        if (PosOn[m][d] + 1 > len) len = PosOn[m][d] + 1;
        SlotOf[m][d] = uint16_t(LineOf[m][d] * LINE_SLOTS + PosOn[m][d]);
      }
}

void init_zobrist() {
  // Fixed, so the keys repeat in every run, and nonzero, since a zero state would stay zero under
  // the shifts.
  uint64_t s = 1070372;
  for (auto& colour : Zobrists)
    for (uint64_t& z : colour) {
      s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
      z = s * 0x2545F4914F6CDD1DULL;
    }
}

}  // namespace

namespace Geometry {

void init() {
  static std::once_flag done;
  std::call_once(done, [] {
    init_lines();
    init_zobrist();
  });
}

}  // namespace Geometry
