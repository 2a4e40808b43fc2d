// Kestrune, a gomoku engine.
// board: the incremental position: runs, pattern counts, per-cell threat
// flags, cell classes and candidate moves, kept up to date with every move;
// three packs, fouls and the game result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "geometry.h"
#include "pattern.h"
#include "types.h"

struct Interval {
  int32_t start;
  int32_t end;
};

struct MoveList {
  Move moves[MAX_PLIES + 1];
  int count;
  uint64_t present[17];

  bool contains(Move m) const { return present[m >> 6] >> (m & 63) & 1; }
};

class Board;

// One candidate three of one colour on one line.
struct F3Pack {
  Piece piece;
  Move move;
  Direction direction;
  Move four_points[2];
  Move three_points[3];
  int32_t line;
  int32_t count;

  template <Rule R> void update(const Board& board);
  bool valid() const { return four_points[0] != MOVE_NONE && three_points[0] != MOVE_NONE; }
};

enum Operation { ADD = 0, REMOVE = 1 };

// The candidate area: the empty cells around the stones that the search
// considers, from the narrowest (0, the eight neighbours of each stone) to
// the whole board (5). The default, 1, is the neighbours and the second
// cells along the four lines.
constexpr int CANDIDATE_AREAS = 6;
constexpr int DEFAULT_CANDIDATE_AREA = 1;

class Board {
 public:
  // An empty 20x20 board under freestyle: a size and rule whose runs the
  // tables built at start-up always cover (the first board builds them).
  Board();
  // A copy or an assignment takes the source's size and rule and rebuilds its
  // position by replaying the moves.
  Board(const Board& other);
  Board& operator=(const Board& other);

  // Puts a board of w by h cells (MIN_BOARD_SIDE..BOARD_SIDE each) in place
  // and empties it; the rule stays.
  void set_size(int w, int h);
  // Puts rule r in force and rebuilds the position under it; nothing to do
  // when r is in force already. Runs are looked up in the tables of the
  // rule, so the caller builds the exactly-five entries of long runs first
  // (Patterns::init_exact_long) when r needs them on a side over
  // Patterns::SHORT_EXACT_RUN.
  void set_rule(Rule r);
  Rule rule() const { return rule_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool on_board(int m) const {
    return is_board_cell(m) && move_x(Move(m)) < width_ && move_y(Move(m)) < height_;
  }
  // The cell nearest the middle: (10, 10) on 20x20, the centre on odd sides.
  Move centre() const { return make_move(width_ / 2, height_ / 2); }

  void reset();
  void do_move(Move m);
  void undo_move();
  // A pass for the null-move search: the turn goes to the other side and no
  // stone is placed. It takes a ply of its own (MOVE_NONE on the move stack)
  // whose per-ply state is a copy of the current one, and it changes the key
  // so that the table tells the two sides to move apart. The caller keeps
  // room for it: a pass counts as a ply, so it may not bring move_count to
  // the cell count (that reads as a full board).
  void do_pass();
  void undo_pass();
  bool last_was_pass() const { return move_count > 0 && move_stack[move_count - 1] == MOVE_NONE; }
  uint64_t key_after(Move m) const { return key ^ Zobrists[side_to_move][m]; }

  void update_movelist(Move m);
  int candidate_area() const { return candidate_area_; }
  // Puts area a (0..CANDIDATE_AREAS - 1) in force and rebuilds the
  // candidate lists of the position under it.
  void set_candidate_area(int a);
  void finish_last_move();
  void update_interval(Move m);
  void restore_interval(Move m);
  // Inlined into the move upkeep, which runs a dozen of them per stone: the
  // run walk keeps its state in registers. Defined in board.cpp, its only user.
  template <Operation op>
  [[gnu::always_inline]] inline void line_update(Piece c, Move m, Direction d, const Interval& run);
  void update_patterns(Move m);
  void restore_flags(Move m);
  void F3Packs_update();

  // Whether a black stone on the empty cell m is a foul under the board's
  // rule (never outside renju). A stone that makes five is no foul unless
  // it also makes an overline.
  bool is_foul(Move m);
  // Whether some empty cell would give black an overline under renju: a foul
  // that stays one for the rest of the game (stones never leave). Meant for
  // open positions: a run that holds black's five or overline marks no
  // further cell.
  bool black_overline_cell() const { return rule_ == RENJU && overline_marks[move_count][BLACK] > 0; }
  int cell_count() const { return cell_count_; }
  int check_wld(int& plies_to_five) const;
  int check_wld_already() const;

  // Convenience accessors for the readers of the per-cell threat words.
  uint32_t flags_at(Piece c, Move m, int d) const { return flag_words(c)[SlotOf[m][d]]; }
  // A colour's flags words as one array, indexed by SlotOf.
  const uint32_t* flag_words(Piece c) const { return &cell_flags[c][0][0]; }
  // What a stone of c on the empty cell m would make (C_NONE on stones).
  CellClass cell_class(Piece c, Move m) const { return CellClass(ClassOf[cell_key[c][m]]); }
  Move last_move() const { return move_count > 0 ? move_stack[move_count - 1] : MOVE_NONE; }
  // The candidate list of the current ply, built on demand.
  const MoveList& candidates() {
    if (!movelist_ready[move_count]) {
      update_movelist(move_stack[move_count - 1]);
      movelist_ready[move_count] = true;
    }
    return movelist[move_count];
  }

  int32_t move_count;
  Piece side_to_move;
  Piece opponent;
  uint64_t key;
  Move move_stack[MAX_PLIES];
  Piece cells[ARRAY_CELLS];
  int16_t pattern_delta[2][PATTERN_NB];
  int16_t pattern_count[MAX_PLIES + 1][2][PATTERN_NB];
  uint32_t flags_backup[MAX_PLIES][2][4][LINE_SLOTS];
  uint32_t cell_flags[2][LINE_NB][LINE_SLOTS];
  uint32_t line_bits[2][LINE_NB];
  Interval intervals[2][LINE_NB][LINE_SLOTS];
  MoveList movelist[MAX_PLIES + 1];
  std::vector<F3Pack> f3packs[MAX_PLIES + 1];
  Move four_point[MAX_PLIES + 1];
  bool intervals_ready[MAX_PLIES + 1];
  bool movelist_ready[MAX_PLIES + 1];
  int32_t new_threes[2];

  // Cell classes for the evaluation. cell_key[c][s] packs what a stone of c
  // on the empty cell s makes on each of its four lines (0 on stones);
  // class_count counts the empty cells of each class per ply (C_NONE's count
  // means nothing). Keys changed by a move are journalled so that undo_move
  // puts them back.
  struct KeyChange {
    uint16_t where;  // cell | colour << 10
    uint16_t key;
  };
  static constexpr int KEY_CHANGES_PER_MOVE = 160;
  uint16_t cell_key[2][ARRAY_CELLS];
  int16_t class_count[MAX_PLIES + 1][2][CLASS_NB];
  // The learned evaluation's sums, per ply, colour and role (Eval::Role): the
  // weight of the combination of every empty cell, from the rule's table
  // (Eval::ComboWeight), kept up to date with the keys like class_count.
  int32_t combo_sum[MAX_PLIES + 1][2][2];
  // Per ply and colour, the lines of empty cells where a stone of that colour
  // would make an overline: the words with MAKE_OVERLINE among the empty
  // cells' flags, counted as the words are written, so that black's lasting
  // fouls under renju are known without a scan of the board.
  int16_t overline_marks[MAX_PLIES + 1][2];
  KeyChange key_journal[MAX_PLIES * KEY_CHANGES_PER_MOVE];
  int32_t journal_start[MAX_PLIES + 1];
  int32_t journal_size;

  // The positions of each line that lie on the board; empty for lines that
  // miss it. Runs of the empty board are these spans.
  Interval line_span[LINE_NB];


 private:
  void set_key(Piece c, Move s, int key) {
    const int old = cell_key[c][s];
    if (old == key) return;
    key_journal[journal_size++] = {uint16_t(s | c << 10), uint16_t(old)};
    cell_key[c][s] = uint16_t(key);
    --class_count[move_count][c][ClassOf[old]];
    ++class_count[move_count][c][ClassOf[key]];
    add_combo_change(combo_sum[move_count][c], old, key);
  }
  // A cell's key of one colour goes from k0 to k1: its weight in both roles.
  void add_combo_change(int32_t* sums, int k0, int k1) const {
    const int from = ComboOf[k0], to = ComboOf[k1];
    sums[0] += combo_weight_[0][to] - combo_weight_[0][from];
    sums[1] += combo_weight_[1][to] - combo_weight_[1][from];
  }
  // The MAKE bits of the flags word of c on cell s, line d, change from old
  // to w. Only the cell of the new stone can be a stone here: the flags of
  // other own stones are 0 before and after, and the other colour's stones
  // lie outside c's runs.
  void note_flags(Piece c, Move s, int d, uint32_t old, uint32_t w) {
    const int dt = LineTypes.of[w & MAKE_BITS] - LineTypes.of[old & MAKE_BITS];
    if (dt && cells[s] == EMPTY) set_key(c, s, cell_key[c][s] + dt * KeyStep[d]);
  }

  int width_ = BOARD_SIDE, height_ = BOARD_SIDE;
  int cell_count_ = BOARD_SIDE * BOARD_SIDE;  // a full board is a draw
  Rule rule_ = FREESTYLE;
  // The rule's combination weights, [role][combination]; set by reset().
  const int16_t (*combo_weight_)[COMBO_NB] = nullptr;
  int candidate_area_ = DEFAULT_CANDIDATE_AREA;

  // Whether runs of c are looked up in the exactly-five table.
  bool exact_for(Piece c) const { return exact_table_for(rule_, c); }

  void add_area_candidates(Move m, MoveList& ml) const;

  void init_spans();
  bool black_fouled() const;
  static constexpr int STUCK_PROBE_CELLS = 4;
  bool black_stuck() const;
  void init_lists();
  void replay(const Board& other);
  void reset_and_replay(const Board& other);
};

