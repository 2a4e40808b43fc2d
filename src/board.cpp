// Kestrune, a gomoku engine.
// board: geometry, Zobrist keys, pattern tables, the incremental position,
// three packs, fouls and the game result.
#include "board.h"

#include <cstring>
#include <ostream>

#include "thread.h"

// ===========================================================================
// Geometry and keys

const int D[4] = {1, 31, 32, 33};
const int N2[16] = {-66, -64, -62, -33, -32, -31, -2, -1, 1, 2, 31, 32, 33, 62, 64, 66};
const int N3[32] = {-99, -96, -93, -66, -65, -64, -63, -62, -34, -33, -32,
                    -31, -30, -3,  -2,  -1,  1,   2,   3,   30,  31,  32,
                    33,  34,  62,  63,  64,  65,  66,  93,  96,  99};
const int N4[32] = {-132, -128, -124, -99, -96, -93, -66, -64, -62, -33, -32,
                    -31,  -4,   -3,   -2,  -1,  1,   2,   3,   4,   31,  32,
                    33,   62,   64,   66,  93,  96,  99,  124, 128, 132};

uint64_t Zobrists[2][ARRAY_CELLS];
int LineLength[LINE_NB];

int32_t Board::indexOfTable[ARRAY_CELLS][4];
int32_t Board::indexOnTable[ARRAY_CELLS][4];
int16_t Board::seeTable[16384];
bool Board::tables_ready = false;
std::mutex Board::tables_mutex;

namespace {

// Weights of the 14 index bits of seeTable: gains first, then losses.
constexpr int SeeWeight[14] = {2048, 2048, 256, 256, 16, 16, 1, 0, 0, -256, -256, -16, -16, -1};

void init_lines() {
  for (int m = 0; m < ARRAY_CELLS; ++m) {
    if (!is_board_cell(m)) continue;
    int x = move_x(Move(m)), y = move_y(Move(m));
    Board::indexOfTable[m][0] = x, Board::indexOnTable[m][0] = y;
    Board::indexOfTable[m][2] = 20 + y, Board::indexOnTable[m][2] = x;
    for (int d : {1, 3}) {
      int c = m, steps = 0;
      while (is_board_cell(c - D[d])) c -= D[d], ++steps;
      int x0 = move_x(Move(c)), y0 = move_y(Move(c));
      int line = d == 3 ? (x0 == 0 ? 40 + y0 : 59 + x0) : (x0 == 0 ? 79 + y0 : 98 + x0);
      Board::indexOfTable[m][d] = line, Board::indexOnTable[m][d] = steps;
    }
  }
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (is_board_cell(m))
      for (int d = 0; d < 4; ++d) {
        int& len = LineLength[Board::indexOfTable[m][d]];
        if (Board::indexOnTable[m][d] + 1 > len) len = Board::indexOnTable[m][d] + 1;
      }
}

void init_zobrist() {
  uint64_t s = 1070372;
  for (auto& colour : Zobrists)
    for (uint64_t& z : colour) {
      s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
      z = s * 0x2545F4914F6CDD1DULL;
    }
}

void init_see() {
  for (int g = 0; g < 16384; ++g) {
    int v = 0;
    for (int i = 0; i < 14; ++i)
      if (g >> i & 1) v += SeeWeight[i];
    Board::seeTable[g] = int16_t(v);
  }
}

}  // namespace

void Board::table_init() {
  Patterns::init();
  init_lines();
  init_zobrist();
  init_see();
  tables_ready = true;
}

// ===========================================================================
// Pattern tables

// --- placeholder, replaced by the generator ---
namespace Patterns {
uint32_t* table_f = nullptr;
uint32_t* table_s = nullptr;
uint32_t* table_s_long = nullptr;
void init() {}
void init_exact_long() {}
bool exact_long_ready() { return false; }
}  // namespace Patterns
// --- end of placeholder ---


// ===========================================================================
// Board

const int16_t ScoreHelper[16] = {0, 0, 0, 364, 364, 99, 99, 29, 31, 8, 0, 0, 0, 0, 0, 0};
Board::Board() {
  std::lock_guard<std::mutex> lock(tables_mutex);
  if (!tables_ready) table_init();
}
Board::Board(const Board&) {}
Board& Board::operator=(const Board&) { return *this; }
void Board::reset() {}
void Board::do_move(Move) {}
void Board::undo_move() {}
void Board::update_movelist(Move) {}
bool Board::is_foul(Move) { return false; }
int Board::check_wld(int&) const { return NO_RESULT; }
int Board::check_wld_already() const { return NO_RESULT; }
bool is_foul_wrap(Board* board, int m) { return board->is_foul(Move(m)); }
std::ostream& operator<<(std::ostream& os, Board&) { return os; }
