// Kestrune, a gomoku engine.
// board: the incremental position, three packs, fouls and the game result.
#include "board.h"

#include <algorithm>
#include <cstring>

#include "eval.h"

Board::Board() {
  init_lists();
  Patterns::init();
  Geometry::init();
  init_spans();
  reset();
}

Board::Board(const Board& other)
    : width_(other.width_), height_(other.height_), cell_count_(other.cell_count_), rule_(other.rule_),
      candidate_area_(other.candidate_area_) {
  init_lists();
  std::memcpy(line_span, other.line_span, sizeof(line_span));
  reset();
  replay(other);
}

Board& Board::operator=(const Board& other) {
  reset_and_replay(other);
  return *this;
}

void Board::set_size(int w, int h) {
  width_ = w, height_ = h, cell_count_ = w * h;
  init_spans();
  reset();
}

void Board::set_rule(Rule r) {
  if (r == rule_) return;
  rule_ = r;
  reset_and_replay(*this);
}

// The board cells of a line are consecutive positions (a line meets a
// rectangle in one piece), so one span per line describes them.
void Board::init_spans() {
  for (Interval& s : line_span) s = {LINE_SLOTS, 0};
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (on_board(m))
      for (int d = 0; d < 4; ++d) {
        Interval& s = line_span[LineOf[m][d]];
        s.start = std::min(s.start, PosOn[m][d]);
        s.end = std::max(s.end, PosOn[m][d] + 1);
      }
  for (Interval& s : line_span)
    if (s.end == 0) s = {0, 0};
}

void Board::init_lists() {
  for (MoveList& ml : movelist) {
    ml.count = 0;
    std::memset(ml.present, 0, sizeof(ml.present));
  }
  for (auto& packs : f3packs) packs.clear();
}

// Copying replays the moves (and passes) so that every derived field is
// rebuilt, under the source's rule on a board of its size. The moves are
// taken first, so a board may be rebuilt from itself (after a change of rule).
void Board::reset_and_replay(const Board& other) {
  Move moves[MAX_PLIES];
  int n = other.move_count;
  std::memcpy(moves, other.move_stack, n * sizeof(Move));
  if (this != &other) {
    width_ = other.width_, height_ = other.height_, cell_count_ = other.cell_count_;
    rule_ = other.rule_;
    candidate_area_ = other.candidate_area_;
    std::memcpy(line_span, other.line_span, sizeof(line_span));
  }
  reset();
  for (int i = 0; i < n; ++i) moves[i] == MOVE_NONE ? do_pass() : do_move(moves[i]);
}

// A board copied inside a null-move search holds passes among its moves.
void Board::replay(const Board& other) {
  for (int i = 0; i < other.move_count; ++i) {
    const Move m = other.move_stack[i];
    m == MOVE_NONE ? do_pass() : do_move(m);
  }
}

void Board::reset() {
  move_count = 0;
  four_point[0] = MOVE_NONE;  // carried forward until a four is met
  side_to_move = BLACK;
  opponent = WHITE;
  key = 0;

  std::memset(pattern_count, 0, sizeof(pattern_count));
  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));
  std::memset(cell_flags, 0, sizeof(cell_flags));
  std::memset(cell_key, 0, sizeof(cell_key));
  std::memset(class_count, 0, sizeof(class_count));
  std::memset(overline_marks, 0, sizeof(overline_marks));
  // Every cell of the empty board starts with key 0, whose combination (four
  // lines with nothing on them) has a weight of its own: the writing of the
  // empty board's lines below moves the cells on from there.
  combo_weight_ = Eval::ComboWeight[Eval::rule_slot(rule_)];
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 2; ++r) combo_sum[0][c][r] = combo_weight_[r][0] * cell_count_;
  journal_size = 0;
  journal_start[0] = 0;
  std::memset(line_bits, 0, sizeof(line_bits));
  std::memset(intervals_ready, 0, sizeof(intervals_ready));
  std::memset(movelist_ready, 0, sizeof(movelist_ready));
  movelist[0].count = 0;
  std::memset(movelist[0].present, 0, sizeof(movelist[0].present));
  f3packs[0].clear();

  for (int m = 0; m < ARRAY_CELLS; ++m) cells[m] = on_board(m) ? EMPTY : BORDER;

  std::memset(intervals, 0, sizeof(intervals));  // slots off the board stay zero
  for (int c = 0; c < 2; ++c)
    for (int L = 0; L < LINE_NB; ++L)
      for (int p = line_span[L].start; p < line_span[L].end; ++p) intervals[c][L][p] = line_span[L];

  // Every run of the empty board is a whole line; writing each line once
  // gives the same flags as writing it from every one of its cells.
  bool done[LINE_NB] = {};
  for (int m = 0; m < ARRAY_CELLS; ++m) {
    if (cells[m] != EMPTY) continue;
    for (int d = 0; d < 4; ++d) {
      int L = LineOf[m][d];
      if (done[L]) continue;
      done[L] = true;
      for (Piece c : {BLACK, WHITE})
        line_update<ADD>(c, Move(m), Direction(d), intervals[c][L][PosOn[m][d]]);
    }
  }
  intervals_ready[0] = movelist_ready[0] = true;
  journal_size = 0;  // the empty board's keys are never taken back
}

// The run cuts and the candidate list of the last stone are made lazily, when
// a ply first needs them; a ply that is left for a deeper one needs them now.
void Board::finish_last_move() {
  const int n = move_count;
  if (n > 0 && !intervals_ready[n]) {
    update_interval(move_stack[n - 1]);
    intervals_ready[n] = true;
  }
  if (n > 0 && !movelist_ready[n]) {
    update_movelist(move_stack[n - 1]);
    movelist_ready[n] = true;
  }
}

void Board::do_move(Move m) {
  int n = move_count;
  finish_last_move();
  cells[m] = side_to_move;
  move_stack[n] = m;
  move_count = n + 1;

  update_patterns(m);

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
  restore_flags(m);
  // The journal goes back newest first. A change's `where` (cell | colour
  // << 10) is the cell's index in the two colours' keys taken as one array.
  uint16_t* const keys = &cell_key[0][0];
  const KeyChange* const first = key_journal + journal_start[n];
  for (const KeyChange* k = key_journal + journal_size; k != first;) {
    --k;
    keys[k->where] = k->key;
  }
  journal_size = journal_start[n];
  for (int d = 0; d < 4; ++d) line_bits[c][LineOf[m][d]] &= ~(1u << PosOn[m][d]);
  if (intervals_ready[n]) restore_interval(m);

  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));
  key ^= Zobrists[c][m];
}

void Board::do_pass() {
  const int n = move_count;
  // The lazy steps of the last stone are done now: the ply after the pass
  // inherits the runs and candidates as they stand, and has no stone of its
  // own to bring them up to date with.
  finish_last_move();
  MoveList& ml = movelist[n + 1];
  ml.count = movelist[n].count;
  std::memcpy(ml.moves, movelist[n].moves, ml.count * sizeof(Move));
  std::memcpy(ml.present, movelist[n].present, sizeof(ml.present));

  std::memcpy(pattern_count[n + 1], pattern_count[n], sizeof(pattern_count[n]));
  std::memcpy(class_count[n + 1], class_count[n], sizeof(class_count[n]));
  std::memcpy(combo_sum[n + 1], combo_sum[n], sizeof(combo_sum[n]));
  std::memcpy(overline_marks[n + 1], overline_marks[n], sizeof(overline_marks[n]));
  f3packs[n + 1] = f3packs[n];
  four_point[n + 1] = four_point[n];
  journal_start[n + 1] = journal_size;
  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));

  move_stack[n] = MOVE_NONE;
  move_count = n + 1;
  intervals_ready[n + 1] = movelist_ready[n + 1] = true;
  key ^= Zobrists[BLACK][MOVE_NONE];  // cell 0 is never a board cell
  std::swap(side_to_move, opponent);
}

void Board::undo_pass() {
  --move_count;
  key ^= Zobrists[BLACK][MOVE_NONE];
  std::swap(side_to_move, opponent);
  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));
}

// Cuts the runs of the colour other than the stone's at the stone on s. The
// slot of s itself keeps the run as it was, which is what restoring needs.
void Board::update_interval(Move s) {
  Piece k = ~cells[s];
  for (int d = 0; d < 4; ++d) {
    int p = PosOn[s][d];
    Interval* iv = intervals[k][LineOf[s][d]];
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
    Interval* iv = intervals[k][LineOf[s][d]];
    Interval r = iv[PosOn[s][d]];
    for (int j = r.start; j < r.end; ++j) iv[j] = r;
  }
}

void Board::update_movelist(Move m) {
  const MoveList& prev = movelist[move_count - 1];
  MoveList& ml = movelist[move_count];
  std::memcpy(ml.moves, prev.moves, prev.count * sizeof(Move));
  std::memcpy(ml.present, prev.present, sizeof(ml.present));
  ml.count = prev.count;
  if (candidate_area_ != DEFAULT_CANDIDATE_AREA) return add_area_candidates(m, ml);

  if (ml.contains(m)) {
    // m is in the list: the search needs no bound.
    Move* i = ml.moves;
    while (*i != m) ++i;
    *i = ml.moves[--ml.count];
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

namespace {

// The cells of a candidate area around a stone, as array offsets: those
// within `square` steps in every direction, and those within `line` steps
// along the four lines. Offsets reach at most four steps, which the border
// keeps inside the array.
struct AreaShape {
  int count;
  int offset[80];
};

constexpr AreaShape area_shape(int square, int line) {
  AreaShape a{};
  for (int dx = -4; dx <= 4; ++dx)
    for (int dy = -4; dy <= 4; ++dy) {
      const int steps = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
      const bool on_line = dx == 0 || dy == 0 || dx == dy || dx == -dy;
      if (steps > 0 && (steps <= square || (on_line && steps <= line))) a.offset[a.count++] = dx * 32 + dy;
    }
  return a;
}

// Areas 0 to 4; area 5 is the whole board. Area 1 is N2, the default, which
// update_movelist walks itself.
constexpr AreaShape AreaShapes[CANDIDATE_AREAS - 1] = {area_shape(1, 1), area_shape(1, 2), area_shape(2, 2),
                                                       area_shape(2, 3), area_shape(3, 4)};
static_assert(AreaShapes[DEFAULT_CANDIDATE_AREA].count == 16, "the default area is N2");

}  // namespace

void Board::set_candidate_area(int a) {
  if (a == candidate_area_) return;
  candidate_area_ = a;
  reset_and_replay(*this);
}

// update_movelist for an area other than the default: the list without the
// stone's cell, and the empty cells of the area around it. The whole board's
// list takes every empty cell at the first stone, and only loses cells after.
void Board::add_area_candidates(Move m, MoveList& ml) const {
  if (ml.contains(m)) {
    Move* i = ml.moves;
    while (*i != m) ++i;
    *i = ml.moves[--ml.count];
    ml.present[m >> 6] &= ~(1ULL << (m & 63));
  }
  auto add = [&](Move c) {
    if (cells[c] == EMPTY && !ml.contains(c)) {
      ml.moves[ml.count++] = c;
      ml.present[c >> 6] |= 1ULL << (c & 63);
    }
  };
  if (candidate_area_ == CANDIDATE_AREAS - 1) {
    if (movelist[move_count - 1].count == 0)
      for (int c = 0; c < ARRAY_CELLS; ++c) add(Move(c));  // cells off the board are BORDER
    return;
  }
  const AreaShape& area = AreaShapes[candidate_area_];
  for (int i = 0; i < area.count; ++i) add(Move(m + area.offset[i]));
}

template <Operation op>
void Board::line_update(Piece c, Move m, Direction d, const Interval& run) {
  int L = LineOf[m][d];
  int len = run.end - run.start;

  if constexpr (op == REMOVE) {
    if (len <= 4) return;
    uint32_t bits = (line_bits[c][L] >> run.start) & ((1u << len) - 1);
    if (!bits) return;
    uint32_t codes = Patterns::lookup(exact_for(c), len, bits).codes();
    for (; (codes & 0xF) != 0xF; codes >>= 4) pattern_delta[c][codes & 0xF] -= 1;
    return;
  } else {
    uint32_t* flags = cell_flags[c][L] + run.start;
    const int step = D[d];
    const Move first = cell_on_line(m, d, run.start);
    if (len <= 4) {
      // Too short for any pattern: every word becomes 0. None held an
      // overline: the five stones beside such a cell would lie in the run.
      Move s = first;
      for (int i = 0; i < len; ++i, s += step) {
        if (flags[i] & MAKE_BITS) note_flags(c, s, d, flags[i], 0);
        flags[i] = 0;
      }
      return;
    }
    uint32_t bits = (line_bits[c][L] >> run.start) & ((1u << len) - 1);
    PatternView e = Patterns::lookup(exact_for(c), len, bits);
    bool open_three = false;
    for (uint32_t codes = e.codes(); (codes & 0xF) != 0xF; codes >>= 4) {
      int k = codes & 0xF;
      pattern_delta[c][k] += 1;
      open_three |= k == OPEN_THREE;
    }

    // The words of the run. Most cells keep their line type; those that do
    // not change their key, which is journalled and moves the cell between
    // two class counts. The state touched per changed cell is kept in locals
    // so that the stores to keys and counts need not reload it.
    uint16_t* keys = cell_key[c];
    int16_t* counts = class_count[move_count][c];
    int32_t* sums = combo_sum[move_count][c];
    KeyChange* journal = key_journal + journal_size;
    const int key_step = KeyStep[d];
    const int tag = c << 10;  // a journal entry's colour part
    // Where the new stone lies in the run, when m holds one; outside [0, len)
    // for the pieces of the other colour's run it cut, and for the writing of
    // the empty board (m empty). Only that cell can be a stone among the
    // cells whose line type changes (see note_flags): comparing positions
    // spares a load of the cell per changed word.
    const int stone = cells[m] != EMPTY ? PosOn[m][d] - run.start : -1;
    int four = -1;
    int overlines = 0;
    for (int i = 0; i < len; ++i) {
      const uint32_t w = e.flags(i), old = flags[i];
      flags[i] = w;
      if (w & BREAK_FOUR) four = i;
      if (!((w ^ old) & MAKE_BITS)) continue;
      if (((w ^ old) & MAKE_OVERLINE) && i != stone) overlines += w & MAKE_OVERLINE ? 1 : -1;
      const int dt = LineTypes.of[w & MAKE_BITS] - LineTypes.of[old & MAKE_BITS];
      if (!dt || i == stone) continue;
      const Move s = Move(first + i * step);
      const int k0 = keys[s], k1 = k0 + dt * key_step;
      *journal++ = {uint16_t(s | tag), uint16_t(k0)};
      keys[s] = uint16_t(k1);
      --counts[ClassOf[k0]];
      ++counts[ClassOf[k1]];
      add_combo_change(sums, k0, k1);
    }
    journal_size = int32_t(journal - key_journal);
    overline_marks[move_count][c] = int16_t(overline_marks[move_count][c] + overlines);
    // The last completing cell of the run, as the cell-by-cell walk left it.
    if (four >= 0) four_point[move_count] = Move(first + four * step);

    // A line holds at most one pack per colour; a new one takes its cells
    // from the flags just written.
    if (open_three) {
      for (const F3Pack& p : f3packs[move_count])
        if (p.piece == c && p.line == L) return;
      F3Pack pack = {c, m, d, {MOVE_NONE, MOVE_NONE}, {MOVE_NONE, MOVE_NONE, MOVE_NONE}, L, 0};
      int fours = 0, threes = 0;
      Move s = first;
      for (int i = 0; i < len; ++i, s += step) {
        const uint32_t w = flags[i];
        if ((w & MAKE_OPEN_FOUR) && fours < 2) pack.four_points[fours++] = s;
        if ((w & BREAK_OPEN_THREE) && threes < 3) pack.three_points[threes++] = s;
      }
      f3packs[move_count].push_back(pack);
    }
  }
}

void Board::update_patterns(Move m) {
  const Piece c = side_to_move, o = opponent;
  const int n = move_count;
  int L[4], p[4];
  for (int d = 0; d < 4; ++d) L[d] = LineOf[m][d], p[d] = PosOn[m][d];

  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));

  std::memcpy(pattern_count[n], pattern_count[n - 1], sizeof(pattern_count[n]));
  f3packs[n] = f3packs[n - 1];  // reuses the storage the ply already has
  four_point[n] = four_point[n - 1];

  std::memcpy(class_count[n], class_count[n - 1], sizeof(class_count[n]));
  std::memcpy(combo_sum[n], combo_sum[n - 1], sizeof(combo_sum[n]));
  // The stone's cell is no longer empty: its words leave the overline count
  // now, and the line updates, which never count the stone's own slot, leave
  // it out from here on.
  for (int k = 0; k < 2; ++k) {
    int marks = overline_marks[n - 1][k];
    for (int d = 0; d < 4; ++d) marks -= (cell_flags[k][L[d]][p[d]] & MAKE_OVERLINE) != 0;
    overline_marks[n][k] = int16_t(marks);
  }
  journal_start[n] = journal_size;
  set_key(c, m, 0);  // a stone's cell has no class
  set_key(o, m, 0);
  for (int k = 0; k < 2; ++k)  // nor a combination: it is no longer empty
    for (int r = 0; r < 2; ++r) combo_sum[n][k][r] -= combo_weight_[r][0];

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

  // four_point is carried over unless a line update meets a completing cell.
  // Blocking one four of a double four on the recorded cell meets none, and
  // would leave the four still standing with an occupied cell as its point
  // (a manager's side may well miss the five that follows). The point of a
  // remaining four is then looked up again, the mover's four first.
  if ((pattern_count[n][c][FOUR] > 0 || pattern_count[n][o][FOUR] > 0) && cells[four_point[n]] != EMPTY)
    for (Piece k : {c, o}) {
      if (pattern_count[n][k][FOUR] == 0) continue;
      Move found = MOVE_NONE;
      for (int s = 0; s < ARRAY_CELLS && !found; ++s)
        if (cells[s] == EMPTY)
          for (int d = 0; d < 4; ++d)
            if (flags_at(k, Move(s), d) & BREAK_FOUR) found = Move(s);
      if (found) {
        four_point[n] = found;
        break;
      }
    }

  F3Packs_update();
}

void Board::restore_flags(Move m) {
  const int n = move_count;  // already decremented by undo_move
  for (int k = 0; k < 2; ++k)
    for (int d = 0; d < 4; ++d)
      std::memcpy(cell_flags[k][LineOf[m][d]], flags_backup[n][k][d], sizeof(flags_backup[0][0][0]));
}

// ===========================================================================
// Three packs, fouls and the game result

template <Rule R>
void F3Pack::update(const Board& board) {
  const int step = D[direction];
  const uint32_t* own = board.flag_words(piece);
  four_points[0] = four_points[1] = MOVE_NONE;
  three_points[0] = three_points[1] = three_points[2] = MOVE_NONE;
  int fours = 0, threes = 0;

  for (int x = move - 4 * step; x <= move + 4 * step; x += step) {
    if (board.cells[x] != EMPTY) continue;
    uint32_t w[4];
    for (int d = 0; d < 4; ++d) w[d] = own[SlotOf[x][d]];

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
  const bool renju = rule_ == RENJU;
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

// Black's last stone under renju: an overline is a foul even beside a five;
// a double four or a double three is one unless the stone also made five,
// which wins. Read right after the move (the deltas are its own).
bool Board::black_fouled() const {
  const auto& cnt = pattern_count[move_count];
  return cnt[BLACK][OVERLINE] > 0 ||
         (cnt[BLACK][FIVE] == 0 &&
          (pattern_delta[BLACK][OPEN_FOUR] + pattern_delta[BLACK][FOUR] > 1 || new_threes[BLACK] > 1));
}

bool Board::is_foul(Move m) {
  if (rule_ != RENJU) return false;
  bool swapped = side_to_move == WHITE;
  if (swapped) std::swap(side_to_move, opponent);
  do_move(m);
  bool foul = black_fouled();
  undo_move();
  if (swapped) std::swap(side_to_move, opponent);
  return foul;
}

// Under renju, black to move with nothing but fouls left (the last cells of
// a nearly full board) has lost: a foul is the only move, and managers score
// it as white's win. Scored as open, the position let black walk into it.
// Only the last few cells are probed: earlier, some cell is always free of
// fouls in practice.
bool Board::black_stuck() const {
  if (rule_ != RENJU || side_to_move != BLACK || cell_count_ - move_count > STUCK_PROBE_CELLS) return false;
  // Each probe plays a stone and takes it back: the position is as it was.
  Board& self = const_cast<Board&>(*this);
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (cells[m] == EMPTY && !self.is_foul(Move(m))) return false;
  return true;
}

int Board::check_wld_already() const {
  const auto& cnt = pattern_count[move_count];
  const bool renju = rule_ == RENJU;
  if (renju && cnt[BLACK][OVERLINE] > 0) return WHITE;
  if (cnt[BLACK][FIVE] > 0) return BLACK;
  if (cnt[WHITE][FIVE] > 0) return WHITE;
  if (move_count >= cell_count_) return DRAW;
  if (renju && black_fouled()) return WHITE;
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
  if (black_stuck()) return plies_to_five = 1, WHITE;
  if (cnt[o][OPEN_FOUR] > 0 || cnt[o][FOUR] > 1) return plies_to_five = 2, o;
  if (cnt[s][OPEN_THREE] > 0 && cnt[o][FOUR] == 0) return plies_to_five = 3, s;
  return NO_RESULT;
}
