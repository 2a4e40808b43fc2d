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

namespace {

// Exactly-five patterns apply to both colours under EXACT_FIVE and to black
// under renju; everything else uses the five-or-more table.
inline bool exact_for(Piece c) {
  Rule r = Threads.rule;
  return r == EXACT_FIVE || (r == RENJU && c == BLACK);
}

// The cell at position j of the line through m in direction d.
inline Move cell_at(Move m, int d, int j) {
  return Move(m + (j - Board::indexOnTable[m][d]) * D[d]);
}

}  // namespace

Board::Board() {
  init_lists();
  {
    std::lock_guard<std::mutex> lock(tables_mutex);
    if (!tables_ready) table_init();
  }
  reset();
}

Board::Board(const Board& other) {
  init_lists();
  reset();
  replay(other);
}

Board& Board::operator=(const Board& other) {
  reset_and_replay(other);
  return *this;
}

void Board::init_lists() {
  for (MoveList& ml : movelist) {
    ml.count = 0;
    std::memset(ml.present, 0, sizeof(ml.present));
  }
  for (auto& packs : f3packs) packs.clear();
}

// Copying replays the moves so that every derived field is rebuilt under the
// rule in force. The moves are taken first, so a board may be assigned to
// itself to rebuild it (after a change of rule, say).
void Board::reset_and_replay(const Board& other) {
  Move moves[MAX_PLIES];
  int n = other.move_count;
  std::memcpy(moves, other.move_stack, n * sizeof(Move));
  reset();
  for (int i = 0; i < n; ++i) do_move(moves[i]);
}

void Board::replay(const Board& other) {
  for (int i = 0; i < other.move_count; ++i) do_move(other.move_stack[i]);
}

void Board::reset() {
  move_count = 0;
  side_to_move = BLACK;
  opponent = WHITE;
  key = 0;

  std::memset(pattern_count, 0, sizeof(pattern_count));
  std::memset(material, 0, sizeof(material));
  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));
  std::memset(cell_flags, 0, sizeof(cell_flags));
  std::memset(line_bits, 0, sizeof(line_bits));
  std::memset(intervals_ready, 0, sizeof(intervals_ready));
  std::memset(movelist_ready, 0, sizeof(movelist_ready));
  movelist[0].count = 0;
  std::memset(movelist[0].present, 0, sizeof(movelist[0].present));
  f3packs[0].clear();

  for (int m = 0; m < ARRAY_CELLS; ++m) cells[m] = is_board_cell(m) ? EMPTY : BORDER;

  for (int c = 0; c < 2; ++c)
    for (int L = 0; L < LINE_NB; ++L)
      for (int p = 0; p < LineLength[L]; ++p) intervals[c][L][p] = {0, LineLength[L]};

  // Every run of the empty board is a whole line; writing each line once
  // gives the same flags as writing it from every one of its cells.
  bool done[LINE_NB] = {};
  for (int m = 0; m < ARRAY_CELLS; ++m) {
    if (!is_board_cell(m)) continue;
    for (int d = 0; d < 4; ++d) {
      int L = indexOfTable[m][d];
      if (done[L]) continue;
      done[L] = true;
      for (Piece c : {BLACK, WHITE})
        line_update<ADD>(c, Move(m), Direction(d), intervals[c][L][indexOnTable[m][d]]);
    }
  }
  intervals_ready[0] = movelist_ready[0] = true;
}

void Board::do_move(Move m) {
  int n = move_count;
  if (n > 0 && !intervals_ready[n]) {
    update_interval(move_stack[n - 1]);
    intervals_ready[n] = true;
  }
  if (n > 0 && !movelist_ready[n]) {
    update_movelist(move_stack[n - 1]);
    movelist_ready[n] = true;
  }
  cells[m] = side_to_move;
  move_stack[n] = m;
  move_count = n + 1;

  update_material_see(m);

  key ^= Zobrists[side_to_move][m];
  std::swap(side_to_move, opponent);
  intervals_ready[n + 1] = movelist_ready[n + 1] = false;
}

void Board::undo_move() {
  int n = move_count;
  Move m = move_stack[n - 1];
  move_count = n - 1;
  std::swap(side_to_move, opponent);
  Piece c = side_to_move;

  cells[m] = EMPTY;
  restore_see(m);
  for (int d = 0; d < 4; ++d) line_bits[c][indexOfTable[m][d]] &= ~(1u << indexOnTable[m][d]);
  if (intervals_ready[n]) restore_interval(m);

  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));
  key ^= Zobrists[c][m];
}

// Cuts the runs of the colour other than the stone's at the stone on s. The
// slot of s itself keeps the run as it was, which is what restoring needs.
void Board::update_interval(Move s) {
  Piece k = ~cells[s];
  for (int d = 0; d < 4; ++d) {
    int p = indexOnTable[s][d];
    Interval* iv = intervals[k][indexOfTable[s][d]];
    Interval r = iv[p];
    for (int j = r.start; j < p; ++j) iv[j].end = p;
    for (int j = p + 1; j < r.end; ++j) iv[j].start = p + 1;
  }
}

// Undoes the cut at s. Called by undo_move once the sides are swapped back,
// so the cut runs are those of the opponent of the colour that played s.
void Board::restore_interval(Move s) {
  Piece k = opponent;
  for (int d = 0; d < 4; ++d) {
    Interval* iv = intervals[k][indexOfTable[s][d]];
    Interval r = iv[indexOnTable[s][d]];
    for (int j = r.start; j < r.end; ++j) iv[j] = r;
  }
}

void Board::update_movelist(Move m) {
  const MoveList& prev = movelist[move_count - 1];
  MoveList& ml = movelist[move_count];
  std::memcpy(ml.moves, prev.moves, prev.count * sizeof(Move));
  std::memcpy(ml.present, prev.present, sizeof(ml.present));
  ml.count = prev.count;

  if (ml.contains(m)) {
    for (int i = 0; i < ml.count; ++i)
      if (ml.moves[i] == m) {
        ml.moves[i] = ml.moves[--ml.count];
        break;
      }
    ml.present[m >> 6] &= ~(1ULL << (m & 63));
  }
  for (int o : N2) {
    Move c = Move(m + o);
    if (cells[c] == EMPTY && !ml.contains(c)) {
      ml.moves[ml.count++] = c;
      ml.present[c >> 6] |= 1ULL << (c & 63);
    }
  }
}

template <Operation op>
void Board::line_update(Piece c, Move m, Direction d, const Interval& run) {
  int L = indexOfTable[m][d];
  int len = run.end - run.start;

  if constexpr (op == REMOVE) {
    if (len <= 4) return;
    uint32_t bits = (line_bits[c][L] >> run.start) & ((1u << len) - 1);
    if (!bits) return;
    uint32_t codes = Patterns::lookup(exact_for(c), len, bits).codes();
    for (; (codes & 0xF) != 0xF; codes >>= 4) {
      pattern_delta[c][codes & 0xF] -= 1;
      material[move_count][c] -= ScoreHelper[codes & 0xF];
    }
    return;
  } else {
    uint32_t* flags = cell_flags[c][L];
    if (len <= 4) {
      for (int j = run.start; j < run.end; ++j) flags[j] = 0;
      return;
    }
    uint32_t bits = (line_bits[c][L] >> run.start) & ((1u << len) - 1);
    PatternView e = Patterns::lookup(exact_for(c), len, bits);
    bool open_three = false;
    for (uint32_t codes = e.codes(); (codes & 0xF) != 0xF; codes >>= 4) {
      int k = codes & 0xF;
      pattern_delta[c][k] += 1;
      material[move_count][c] += ScoreHelper[k];
      open_three |= k == OPEN_THREE;
    }

    // A line holds at most one pack per colour; a new one takes its cells
    // from the flags written below.
    F3Pack pack;
    bool new_pack = false;
    if (open_three) {
      new_pack = true;
      for (const F3Pack& p : f3packs[move_count])
        if (p.piece == c && p.line == L) {
          new_pack = false;
          break;
        }
      if (new_pack) pack = {c, m, d, {MOVE_NONE, MOVE_NONE}, {MOVE_NONE, MOVE_NONE, MOVE_NONE}, L, 0};
    }

    int fours = 0, threes = 0;
    for (int j = run.start; j < run.end; ++j) {
      uint32_t w = e.flags(j - run.start);
      if (w & BREAK_FOUR) four_point[move_count] = cell_at(m, d, j);
      flags[j] = w;
      if (new_pack) {
        if ((w & MAKE_OPEN_FOUR) && fours < 2) pack.four_points[fours++] = cell_at(m, d, j);
        if ((w & BREAK_OPEN_THREE) && threes < 3) pack.three_points[threes++] = cell_at(m, d, j);
      }
    }
    if (new_pack) f3packs[move_count].push_back(pack);
  }
}

template void Board::line_update<ADD>(Piece, Move, Direction, const Interval&);
template void Board::line_update<REMOVE>(Piece, Move, Direction, const Interval&);

void Board::update_material_see(Move m) {
  const Piece c = side_to_move, o = opponent;
  const int n = move_count;
  int L[4], p[4];
  for (int d = 0; d < 4; ++d) L[d] = indexOfTable[m][d], p[d] = indexOnTable[m][d];

  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));

  std::memcpy(pattern_count[n], pattern_count[n - 1], sizeof(pattern_count[n]));
  material[n][BLACK] = material[n - 1][BLACK];
  material[n][WHITE] = material[n - 1][WHITE];
  f3packs[n] = f3packs[n - 1];  // reuses the storage the ply already has
  four_point[n] = four_point[n - 1];

  for (int k = 0; k < 2; ++k)
    for (int d = 0; d < 4; ++d)
      std::memcpy(flags_backup[n - 1][k][d], cell_flags[k][L[d]], sizeof(flags_backup[0][0][0]));

  for (Piece k : {BLACK, WHITE})
    for (int d = 0; d < 4; ++d) line_update<REMOVE>(k, m, Direction(d), intervals[k][L[d]][p[d]]);

  for (int d = 0; d < 4; ++d) line_bits[c][L[d]] |= 1u << p[d];

  for (int d = 0; d < 4; ++d) {
    const Interval& other = intervals[o][L[d]][p[d]];
    line_update<ADD>(c, m, Direction(d), intervals[c][L[d]][p[d]]);
    line_update<ADD>(o, m, Direction(d), Interval{other.start, p[d]});
    line_update<ADD>(o, m, Direction(d), Interval{p[d] + 1, other.end});
  }

  for (int k = 0; k < 2; ++k)
    for (int code = 0; code < PATTERN_NB; ++code) pattern_count[n][k][code] += pattern_delta[k][code];

  F3Packs_update();
}

void Board::restore_see(Move m) {
  const int n = move_count;  // already decremented by undo_move
  for (int k = 0; k < 2; ++k)
    for (int d = 0; d < 4; ++d)
      std::memcpy(cell_flags[k][indexOfTable[m][d]], flags_backup[n][k][d], sizeof(flags_backup[0][0][0]));
}

// ===========================================================================
// Three packs, fouls and the game result

template <Rule R>
void F3Pack::update(const Board& board) {
  const int step = D[direction];
  const auto& own = board.cell_flags[piece];
  four_points[0] = four_points[1] = MOVE_NONE;
  three_points[0] = three_points[1] = three_points[2] = MOVE_NONE;
  int fours = 0, threes = 0;

  for (int x = move - 4 * step; x <= move + 4 * step; x += step) {
    if (board.cells[x] != EMPTY) continue;
    uint32_t w[4];
    for (int d = 0; d < 4; ++d) w[d] = own[Board::indexOfTable[x][d]][Board::indexOnTable[x][d]];

    if (fours < 2) {
      bool pass;
      if constexpr (R == RENJU) {
        // Black must be able to make the open four without an overline, a
        // double four or a double three.
        int open_fours = 0, open_threes = 0;
        bool bad = false;
        for (int d = 0; d < 4; ++d) {
          bad |= (w[d] & (MAKE_OVERLINE | MAKE_FOUR)) != 0;
          open_fours += (w[d] & MAKE_OPEN_FOUR) != 0;
          open_threes += (w[d] & MAKE_OPEN_THREE) != 0;
        }
        pass = !bad && open_fours == 1 && open_threes <= 1;
      } else
        pass = ((w[0] | w[1] | w[2] | w[3]) & MAKE_OPEN_FOUR) != 0;
      if (pass) four_points[fours++] = Move(x);
    }
    if (threes < 3 && ((w[0] | w[1] | w[2] | w[3]) & BREAK_OPEN_THREE))
      three_points[threes++] = Move(x);
  }
}

template void F3Pack::update<FREESTYLE>(const Board&);
template void F3Pack::update<RENJU>(const Board&);

void Board::F3Packs_update() {
  const int n = move_count;
  const bool renju = Threads.rule == RENJU;
  int v[2] = {0, 0};
  auto& packs = f3packs[n];

  for (size_t i = 0; i < packs.size();) {
    F3Pack& p = packs[i];
    if (renju && p.piece == BLACK)
      p.update<RENJU>(*this);
    else
      p.update<FREESTYLE>(*this);
    if (!p.valid()) {
      packs.erase(packs.begin() + i);
      continue;
    }
    v[p.piece] += 1;
    if (p.count <= 0) new_threes[p.piece] += 1;
    p.count += 1;
    ++i;
  }
  for (int c = 0; c < 2; ++c) {
    pattern_count[n][c][OPEN_THREE] = int16_t(v[c]);
    pattern_delta[c][OPEN_THREE] = int16_t(v[c] - pattern_count[n - 1][c][OPEN_THREE]);
  }
}

bool Board::is_foul(Move m) {
  bool swapped = side_to_move == WHITE;
  if (swapped) std::swap(side_to_move, opponent);
  do_move(m);
  bool foul = Threads.rule == RENJU &&
              (pattern_count[move_count][BLACK][OVERLINE] > 0 ||
               pattern_delta[BLACK][OPEN_FOUR] + pattern_delta[BLACK][FOUR] > 1 ||
               new_threes[BLACK] > 1);
  undo_move();
  if (swapped) std::swap(side_to_move, opponent);
  return foul;
}

bool is_foul_wrap(Board* board, int m) { return board->is_foul(Move(m)); }

int Board::check_wld_already() const {
  const auto& cnt = pattern_count[move_count];
  if (cnt[BLACK][FIVE] > 0) return BLACK;
  if (cnt[WHITE][FIVE] > 0) return WHITE;
  if (move_count >= MAX_PLIES) return DRAW;
  if (Threads.rule == RENJU &&
      (cnt[BLACK][OVERLINE] > 0 || pattern_delta[BLACK][OPEN_FOUR] + pattern_delta[BLACK][FOUR] > 1 ||
       new_threes[BLACK] > 1))
    return WHITE;
  return NO_RESULT;
}

int Board::check_wld(int& plies_to_five) const {
  const auto& cnt = pattern_count[move_count];
  const Piece s = side_to_move, o = opponent;
  int r = check_wld_already();
  if (r != NO_RESULT) {
    plies_to_five = 0;
    return r;
  }
  if (cnt[s][OPEN_FOUR] > 0 || cnt[s][FOUR] > 0) return plies_to_five = 1, s;
  if (cnt[o][OPEN_FOUR] > 0 || cnt[o][FOUR] > 1) return plies_to_five = 2, o;
  if (cnt[s][OPEN_THREE] > 0 && cnt[o][FOUR] == 0) return plies_to_five = 3, s;
  return NO_RESULT;
}

std::ostream& operator<<(std::ostream& os, Board& board) {
  os << "MESSAGE " << board.move_count << (board.move_count >= 2 ? " moves " : " move ");
  for (int i = 0; i < board.move_count; ++i) {
    Move m = board.move_stack[i];
    if (m == MOVE_NONE)
      os << "NONE";
    else
      os << char('a' + move_y(m)) << 20 - move_x(m);
    os << ' ';
  }
  return os;
}
