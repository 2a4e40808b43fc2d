#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "eval.h"
#include "report.h"
#include "random_play.h"

namespace {

std::unique_ptr<Board> board_with(std::initializer_list<std::pair<int, int>> stones, Rule rule = FREESTYLE) {
  auto b = std::make_unique<Board>();
  use_rule(*b, rule);
  for (auto [x, y] : stones) b->do_move(make_move(x, y));
  return b;
}

TEST(Board, ResetGivesAnEmptyPosition) {
  auto b = board_with({{9, 9}, {9, 10}});
  b->reset();
  EXPECT_EQ(b->move_count, 0);
  EXPECT_EQ(b->side_to_move, BLACK);
  EXPECT_EQ(b->key, 0u);
  EXPECT_EQ(b->movelist[0].count, 0);
  for (int m = 0; m < ARRAY_CELLS; ++m) EXPECT_EQ(b->cells[m], is_board_cell(m) ? EMPTY : BORDER);
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < PATTERN_NB; ++k) EXPECT_EQ(b->pattern_count[0][c][k], 0);
  for (int L = 0; L < LINE_NB; ++L)
    for (int p = 0; p < LineLength[L]; ++p) {
      EXPECT_EQ(b->intervals[BLACK][L][p].start, 0);
      EXPECT_EQ(b->intervals[WHITE][L][p].end, LineLength[L]);
    }
  // Empty 20-cell lines: the end cells can make one, the others an open one.
  EXPECT_EQ(b->cell_flags[BLACK][0][0], MAKE_ONE);
  EXPECT_EQ(b->cell_flags[BLACK][0][1], MAKE_OPEN_ONE);
  EXPECT_EQ(b->cell_flags[WHITE][0][19], MAKE_ONE);
  EXPECT_EQ(b->cell_flags[BLACK][79][0], 0u);  // a one-cell corner diagonal
}

TEST(Board, FirstMoveInTheCentre) {
  auto b = board_with({{9, 9}});
  const Move m = make_move(9, 9);
  EXPECT_EQ(m, 429);
  EXPECT_EQ(b->key, Zobrists[BLACK][429]);
  EXPECT_EQ(b->pattern_count[1][BLACK][OPEN_ONE], 4);
  EXPECT_EQ(b->pattern_delta[BLACK][OPEN_ONE], 4);
  for (int k = 0; k < PATTERN_NB; ++k) {
    if (k != OPEN_ONE) {
      EXPECT_EQ(b->pattern_count[1][BLACK][k], 0);
    }
    EXPECT_EQ(b->pattern_count[1][WHITE][k], 0);
  }

  const MoveList& ml = b->candidates();
  ASSERT_EQ(ml.count, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ml.moves[i], m + N2[i]);
}

TEST(Board, CandidateRemovalSwapsInTheLastEntry) {
  auto b = board_with({{9, 9}});
  const MoveList& first = b->candidates();
  Move a = first.moves[0], played = first.moves[1], last = first.moves[15];
  b->do_move(played);
  const MoveList& next = b->candidates();
  EXPECT_EQ(next.moves[0], a);
  EXPECT_EQ(next.moves[1], last);
  EXPECT_FALSE(next.contains(played));
  for (int i = 0; i < next.count; ++i) EXPECT_EQ(b->cells[next.moves[i]], EMPTY);
}

TEST(Board, OpenThreeMakesAPackAndAForcedWin) {
  auto b = board_with({{9, 8}, {0, 0}, {9, 9}, {0, 2}, {9, 10}});
  ASSERT_EQ(b->move_count, 5);
  const auto& packs = b->f3packs[5];
  ASSERT_EQ(packs.size(), 1u);
  const F3Pack& p = packs[0];
  EXPECT_EQ(p.piece, BLACK);
  EXPECT_EQ(p.move, make_move(9, 10));
  EXPECT_EQ(p.four_points[0], make_move(9, 7));
  EXPECT_EQ(p.four_points[1], make_move(9, 11));
  EXPECT_EQ(p.three_points[0], make_move(9, 7));
  EXPECT_EQ(p.three_points[1], make_move(9, 11));
  EXPECT_EQ(p.three_points[2], MOVE_NONE);
  EXPECT_EQ(b->pattern_count[5][BLACK][OPEN_THREE], 1);

  int plies = -1;
  EXPECT_EQ(b->check_wld(plies), NO_RESULT);  // white to move, no white threat
  std::swap(b->side_to_move, b->opponent);
  EXPECT_EQ(b->check_wld(plies), BLACK);
  EXPECT_EQ(plies, 3);
}

TEST(Board, BlockedThreeLeavesThePackList) {
  auto b = board_with({{9, 8}, {9, 7}, {9, 9}, {0, 0}, {9, 10}});
  // .Oxxx. : a closed three, no pack.
  EXPECT_EQ(b->pattern_count[5][BLACK][OPEN_THREE], 0);
  auto c = board_with({{9, 8}, {0, 0}, {9, 9}, {0, 2}, {9, 10}});
  ASSERT_EQ(c->pattern_count[5][BLACK][OPEN_THREE], 1);
  c->do_move(make_move(9, 11));
  EXPECT_EQ(c->pattern_count[6][BLACK][OPEN_THREE], 0);
  EXPECT_EQ(c->pattern_delta[BLACK][OPEN_THREE], -1);
  EXPECT_TRUE(c->f3packs[6].empty());
}

// White's last stone makes two fours at once; black blocks one of them and
// white then plays elsewhere (as a weak opponent may). The four left standing
// must be the one whose completing cell four_point names, and that cell must
// be empty: it is the only reply generated for black.
TEST(Board, FourPointFollowsTheFourLeftStanding) {
  for (Move block : {make_move(5, 8), make_move(3, 9)}) {
    SCOPED_TRACE(block == make_move(5, 8) ? "row four blocked" : "column four blocked");
    // Black far apart and harmless; white 5,5 5,6 5,7 _ 5,9 and 1,9 2,9 _ 4,9 5,9.
    auto b = board_with({{15, 0}, {5, 5}, {15, 3}, {5, 6}, {18, 15}, {5, 7}, {12, 18}, {1, 9},
                         {17, 7}, {2, 9}, {0, 17}, {4, 9}, {19, 19}, {5, 9}});
    ASSERT_EQ(b->pattern_count[14][WHITE][FOUR], 2);
    const Move other = block == make_move(5, 8) ? make_move(3, 9) : make_move(5, 8);
    b->do_move(block);
    ASSERT_EQ(b->pattern_count[15][WHITE][FOUR], 1);
    EXPECT_EQ(b->four_point[15], other);
    b->do_move(make_move(16, 16));
    EXPECT_EQ(b->four_point[16], other);
    EXPECT_EQ(b->cells[b->four_point[16]], EMPTY);
    b->undo_move();
    b->undo_move();
    EXPECT_EQ(b->pattern_count[14][WHITE][FOUR], 2);
  }
}

TEST(Board, ResultTests) {
  // Black four on the board, black to move: five next ply.
  auto b = board_with({{5, 5}, {0, 0}, {5, 6}, {0, 2}, {5, 7}, {0, 4}, {5, 8}, {19, 19}});
  int plies = -1;
  EXPECT_EQ(b->check_wld(plies), BLACK);
  EXPECT_EQ(plies, 1);
  b->do_move(make_move(5, 9));
  EXPECT_GT(b->pattern_count[b->move_count][BLACK][FIVE], 0);
  EXPECT_EQ(b->check_wld(plies), BLACK);
  EXPECT_EQ(plies, 0);
  EXPECT_EQ(b->check_wld_already(), BLACK);
  // An open four of the opponent cannot be stopped.
  auto c = board_with({{5, 5}, {0, 0}, {5, 6}, {0, 2}, {5, 7}, {0, 4}, {5, 8}});
  EXPECT_EQ(c->check_wld(plies), BLACK);
  EXPECT_EQ(plies, 2);
}

// No five anywhere: every row is BBWW..., each row shifted by two.
std::vector<Move> draw_sequence() {
  std::vector<Move> black, white, seq;
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y) ((y + 2 * x) % 4 < 2 ? black : white).push_back(make_move(x, y));
  for (size_t i = 0; i < black.size(); ++i) seq.push_back(black[i]), seq.push_back(white[i]);
  return seq;
}

TEST(Board, FullBoardIsADraw) {
  auto b = std::make_unique<Board>();
  for (Move m : draw_sequence()) {
    ASSERT_EQ(b->check_wld_already(), NO_RESULT) << b->move_count;
    b->do_move(m);
  }
  int plies = -1;
  EXPECT_EQ(b->check_wld(plies), DRAW);
  EXPECT_EQ(plies, 0);
}

// A renju game on 15x15 that filled the board but one cell, with black to
// move: the last cell makes an overline, so black's only move is a foul.
// Black has lost there, not drawn, and it is the board that must say so
// for the search to see the loss coming (the game was lost that way in a
// match, with a draw reported to the end). Two letters a stone, x then y,
// from 'a'.
TEST(Board, BlackWithOnlyFoulsLeftHasLost) {
  const std::string game =
      "hhghfjgiggiihihgfifkgkeiffgfeeddfgfhfeegfdfcdfcghjhlgehegdidhcefejijdjgjflikemdnihgmibjafndlecdb"
      "imjckbhbjekijjlijijkkjlkkkljlligjhdeklebedmlcjbjkechlemekfjgmmnnlgkhifldlfjfnfkcjblclbmbmcmhdhbi"
      "dgdicibkbldmdkelcnclenhdnkjdkdmfmgoidcohcbbalhogofiamiknbhekokjnkahninndnjkgjmhohknlomcdbccccfbn"
      "gbkmmnehgcgafalnaoafageabdcaaafogohmilolmojobfbekoncnadoeooaoeobadacanamahajloooaicknbbgcmfmnoae"
      "nhioabbbalbolalmoncegnakbmojmjfbngiccohajlienemaodnmmdhfocglmkda";
  for (Rule rule : {RENJU, FREESTYLE}) {
    auto b = std::make_unique<Board>();
    b->set_size(15, 15);
    use_rule(*b, rule);
    for (size_t i = 0; i < game.size(); i += 2) b->do_move(make_move(game[i] - 'a', game[i + 1] - 'a'));
    ASSERT_EQ(b->move_count, 224);
    ASSERT_EQ(b->side_to_move, BLACK);
    const Move last = make_move(13, 8);
    ASSERT_EQ(b->cells[last], EMPTY);
    const uint64_t key = b->key;
    int plies = -1;
    if (rule == RENJU) {
      EXPECT_TRUE(b->is_foul(last));
      EXPECT_EQ(b->check_wld(plies), WHITE);
      EXPECT_EQ(plies, 1);
      EXPECT_EQ(b->check_wld_already(), NO_RESULT);  // nothing stands on the board yet
    } else {
      EXPECT_EQ(b->check_wld(plies), BLACK);  // the six wins outside renju
    }
    // The probe of the last cells leaves the position as it was.
    EXPECT_EQ(b->key, key);
    EXPECT_EQ(b->move_count, 224);
    EXPECT_EQ(b->cells[last], EMPTY);
    b->do_move(last);
    EXPECT_EQ(b->check_wld_already(), rule == RENJU ? WHITE : BLACK);
  }
}

TEST(Board, Dump) {
  struct Case {
    std::vector<std::pair<int, int>> stones;
    const char* text;
  } cases[] = {
      {{}, "MESSAGE 0 move "},
      {{{9, 9}}, "MESSAGE 1 move j11 "},
      {{{9, 9}, {9, 10}}, "MESSAGE 2 moves j11 k11 "},
      {{{0, 0}, {19, 19}}, "MESSAGE 2 moves a20 t1 "},
  };
  for (const Case& c : cases) {
    auto b = std::make_unique<Board>();
    for (auto [x, y] : c.stones) b->do_move(make_move(x, y));
    EXPECT_EQ(format_board(*b), c.text);
  }
}

TEST(Board, RenjuFouls) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> stones;  // alternate black, white
    std::pair<int, int> probe;
    bool black_foul;
  } cases[] = {
      // Two open threes through (9,9): a horizontal and a vertical one.
      {"double three", {{9, 7}, {0, 0}, {9, 8}, {0, 2}, {7, 9}, {0, 4}, {8, 9}, {0, 6}}, {9, 9}, true},
      {"double four",
       {{9, 6}, {0, 0}, {9, 7}, {0, 2}, {9, 8}, {0, 4}, {6, 9}, {0, 6}, {7, 9}, {0, 8}, {8, 9}, {0, 10}},
       {9, 9}, true},
      {"overline", {{9, 4}, {0, 0}, {9, 5}, {0, 2}, {9, 6}, {0, 4}, {9, 8}, {0, 6}, {9, 9}, {0, 8}}, {9, 7}, true},
      {"single three", {{9, 7}, {0, 0}, {9, 8}, {0, 2}}, {9, 9}, false},
  };
  for (const Case& c : cases) {
    auto b = std::make_unique<Board>();
    use_rule(*b, RENJU);
    for (auto [x, y] : c.stones) b->do_move(make_move(x, y));
    Move m = make_move(c.probe.first, c.probe.second);
    EXPECT_EQ(b->is_foul(m), c.black_foul) << c.what;
    if (!c.black_foul) continue;
    b->do_move(m);
    int plies = -1;
    EXPECT_EQ(b->check_wld(plies), WHITE) << c.what;
    EXPECT_EQ(plies, 0) << c.what;
  }

  // A stone that makes five wins even when it makes a double three beside
  // it; an overline beside the five is still a foul.
  const std::vector<std::pair<int, int>> white_far = {{0, 0}, {0, 3}, {0, 6}, {0, 9}, {0, 12},
                                                      {0, 15}, {0, 18}, {19, 19}, {19, 0}, {19, 3}};
  struct FiveCase {
    const char* what;
    std::vector<std::pair<int, int>> black;
    bool foul;
    int result;
  } fives[] = {
      {"five and double three", {{9, 4}, {9, 5}, {9, 6}, {9, 7}, {7, 8}, {8, 8}, {8, 9}, {7, 10}}, false, BLACK},
      {"five and overline",
       {{9, 4}, {9, 5}, {9, 6}, {9, 7}, {6, 8}, {7, 8}, {8, 8}, {10, 8}, {11, 8}, {12, 8}}, true, WHITE},
  };
  for (const FiveCase& c : fives) {
    auto f = std::make_unique<Board>();
    use_rule(*f, RENJU);
    for (size_t i = 0; i < c.black.size(); ++i) {
      f->do_move(make_move(c.black[i].first, c.black[i].second));
      f->do_move(make_move(white_far[i].first, white_far[i].second));
    }
    const Move m = make_move(9, 8);
    EXPECT_EQ(f->is_foul(m), c.foul) << c.what;
    f->do_move(m);
    int plies = -1;
    EXPECT_EQ(f->check_wld(plies), c.result) << c.what;
  }

  // The same shapes are no foul for white: white wins with six as well.
  auto w = board_with({{0, 0}, {9, 4}, {0, 2}, {9, 5}, {0, 4}, {9, 6}, {0, 6}, {9, 8}, {0, 8}, {9, 9}, {19, 19}},
                      RENJU);
  w->do_move(make_move(9, 7));
  int plies = -1;
  EXPECT_EQ(w->check_wld(plies), WHITE);
  EXPECT_GT(w->pattern_count[w->move_count][WHITE][FIVE], 0);
}

// A cell that would give black an overline stays a foul to the end, so the
// evaluation asks for one near the full board. White's stone on it ends it;
// black's word at that stone is not rewritten, so the scan must skip it.
TEST(Board, BlackOverlineCell) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> stones;  // alternate black, white
    Rule rule;
    bool overline_cell;
  } cases[] = {
      {"xxx.xx", {{9, 4}, {0, 0}, {9, 5}, {0, 2}, {9, 6}, {0, 4}, {9, 8}, {0, 6}, {9, 9}, {0, 8}}, RENJU, true},
      {"xxxx.x diagonal", {{2, 2}, {0, 0}, {3, 3}, {0, 2}, {4, 4}, {0, 4}, {5, 5}, {0, 6}, {7, 7}, {0, 8}}, RENJU, true},
      {"filled by white",
       {{9, 4}, {0, 0}, {9, 5}, {0, 2}, {9, 6}, {0, 4}, {9, 8}, {0, 6}, {9, 9}, {9, 7}}, RENJU, false},
      {"xxx.x: a five, not six", {{9, 4}, {0, 0}, {9, 5}, {0, 2}, {9, 6}, {0, 4}, {9, 8}, {0, 6}}, RENJU, false},
      {"white's six", {{0, 0}, {9, 4}, {0, 2}, {9, 5}, {0, 4}, {9, 6}, {0, 6}, {9, 8}, {0, 8}, {9, 9}}, RENJU, false},
      {"outside renju", {{9, 4}, {0, 0}, {9, 5}, {0, 2}, {9, 6}, {0, 4}, {9, 8}, {0, 6}, {9, 9}, {0, 8}}, FREESTYLE, false},
  };
  for (const Case& c : cases) {
    auto b = std::make_unique<Board>();
    use_rule(*b, c.rule);
    for (auto [x, y] : c.stones) b->do_move(make_move(x, y));
    EXPECT_EQ(b->black_overline_cell(), c.overline_cell) << c.what;
  }
}

TEST(Board, NoFoulsOutsideRenju) {
  for (Rule r : {FREESTYLE, EXACT_FIVE}) {
    auto b = board_with({{9, 7}, {0, 0}, {9, 8}, {0, 2}, {7, 9}, {0, 4}, {8, 9}, {0, 6}}, r);
    for (int m = 0; m < ARRAY_CELLS; ++m)
      if (b->cells[m] == EMPTY) {
        ASSERT_FALSE(b->is_foul(Move(m))) << "rule " << r << " cell " << m;
      }
  }
}

// ---------------------------------------------------------------------------
// Differential test: the incremental state never drifts from a board rebuilt
// by replay, and a take-back restores everything it must.

struct Snapshot {
  uint64_t key;
  Piece cells[ARRAY_CELLS];
  uint32_t line_bits[2][LINE_NB];
  uint32_t flags[2][LINE_NB][LINE_SLOTS];
  Interval runs[2][LINE_NB][LINE_SLOTS];
  uint16_t cell_keys[2][ARRAY_CELLS];
  Piece stm;

  explicit Snapshot(const Board& b, bool with_runs = true) {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));  // padding too: compared bytewise
    key = b.key;
    stm = b.side_to_move;
    std::memcpy(cells, b.cells, sizeof(cells));
    std::memcpy(line_bits, b.line_bits, sizeof(line_bits));
    std::memcpy(flags, b.cell_flags, sizeof(flags));
    std::memcpy(cell_keys, b.cell_key, sizeof(cell_keys));
    if (with_runs) std::memcpy(runs, b.intervals, sizeof(runs));
  }
  bool operator==(const Snapshot& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};

// The run of colour c through position p of line L, straight from the cells.
// `ignore` is a stone of the other colour whose cut is still pending.
Interval oracle_run(const Board& b, int c, int L, int p, Move ignore) {
  static const auto line_cells = [] {
    std::vector<std::vector<Move>> lc(LINE_NB, std::vector<Move>(LINE_SLOTS));
    for (int m = 0; m < ARRAY_CELLS; ++m)
      if (is_board_cell(m))
        for (int d = 0; d < 4; ++d) lc[LineOf[m][d]][PosOn[m][d]] = Move(m);
    return lc;
  }();
  const std::vector<Move>& cells = line_cells[L];
  auto blocked = [&](int j) {
    return b.cells[cells[j]] == BORDER || (b.cells[cells[j]] == Piece(c ^ 1) && cells[j] != ignore);
  };
  int s = p, e = p + 1;
  while (s > 0 && !blocked(s - 1)) --s;
  while (e < LineLength[L] && !blocked(e)) ++e;
  return {s, e};
}

// Runs: exact for the colour that played last; for the side to move the cut
// at the last stone may still be pending.
void expect_runs(const Board& b, const char* ctx) {
  const int n = b.move_count;
  Move pending = (n > 0 && !b.intervals_ready[n]) ? b.move_stack[n - 1] : MOVE_NONE;
  for (int m = 0; m < ARRAY_CELLS; ++m) {
    if (!b.on_board(m)) continue;
    for (int c = 0; c < 2; ++c) {
      if (b.cells[m] == Piece(c ^ 1)) continue;
      for (int d = 0; d < 4; ++d) {
        int L = LineOf[m][d], p = PosOn[m][d];
        Interval want = oracle_run(b, c, L, p, c == int(b.side_to_move) ? pending : MOVE_NONE);
        Interval got = b.intervals[c][L][p];
        ASSERT_EQ(got.start, want.start) << ctx << " colour " << c << " line " << L << " pos " << p;
        ASSERT_EQ(got.end, want.end) << ctx << " colour " << c << " line " << L << " pos " << p;
      }
    }
  }
}

// Whether some empty cell would give black six or more in a row, counted on
// the cells alone.
bool overline_cell_by_cells(const Board& b) {
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      if (b.cells[make_move(x, y)] != EMPTY) continue;
      for (auto [dx, dy] : {std::pair{1, 0}, {0, 1}, {1, 1}, {1, -1}}) {
        int run = 1;
        for (int sign : {1, -1})
          for (int k = 1;; ++k) {
            const int u = x + sign * k * dx, v = y + sign * k * dy;
            if (u < 0 || v < 0 || u >= b.width() || v >= b.height() || b.cells[make_move(u, v)] != BLACK) break;
            ++run;
          }
        if (run >= 6) return true;
      }
    }
  return false;
}

void expect_consistent(Board& b, const char* ctx) {
  Board fresh(b);  // rebuilt by replay
  const int n = b.move_count;
  ASSERT_EQ(fresh.key, b.key) << ctx;
  // Once black has an overline or a five the game is over, and the run that
  // holds it makes no second one: the words say nothing more then.
  if (b.rule() == RENJU && b.check_wld_already() == NO_RESULT) {
    ASSERT_EQ(b.black_overline_cell(), overline_cell_by_cells(b)) << ctx;
  }
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < PATTERN_NB; ++k)
      if (k != OPEN_THREE) {
        ASSERT_EQ(b.pattern_count[n][c][k], fresh.pattern_count[n][c][k]) << ctx << " code " << k;
      }
    ASSERT_EQ(b.pattern_count[n][c][OPEN_THREE], fresh.pattern_count[n][c][OPEN_THREE]) << ctx;
  }
  int classes[2][CLASS_NB] = {};
  int overline_marks[2] = {};
  // The learned evaluation's sums, from the rule's table and the keys alone.
  const auto& weights = Eval::ComboWeight[Eval::rule_slot(b.rule())];
  int64_t sums[2][2] = {};
  for (int m = 0; m < ARRAY_CELLS; ++m) {
    if (!is_board_cell(m)) continue;
    if (b.cells[m] != EMPTY) {
      ASSERT_EQ(b.cell_key[BLACK][m] | b.cell_key[WHITE][m], 0) << ctx << " stone " << m;
      continue;
    }
    for (int c = 0; c < 2; ++c) {
      int key = 0;
      for (int d = 0; d < 4; ++d) {
        ASSERT_EQ(b.flags_at(Piece(c), Move(m), d), fresh.flags_at(Piece(c), Move(m), d))
            << ctx << " cell " << m << " colour " << c << " dir " << d;
        key += line_type(b.flags_at(Piece(c), Move(m), d)) * KeyStep[d];
        overline_marks[c] += (b.flags_at(Piece(c), Move(m), d) & MAKE_OVERLINE) != 0;
      }
      ASSERT_EQ(b.cell_key[c][m], key) << ctx << " cell " << m << " colour " << c;
      ++classes[c][ClassOf[key]];
      if (b.on_board(m))
        for (int r = 0; r < 2; ++r) sums[c][r] += weights[r][ComboOf[key]];
    }
  }
  for (int c = 0; c < 2; ++c)
    for (int k = C_NONE + 1; k < CLASS_NB; ++k) {  // C_NONE is not counted
      ASSERT_EQ(b.class_count[n][c][k], classes[c][k]) << ctx << " colour " << c << " class " << k;
    }
  for (int c = 0; c < 2; ++c)
    for (int r = 0; r < 2; ++r) ASSERT_EQ(b.combo_sum[n][c][r], sums[c][r]) << ctx << " colour " << c << " role " << r;
  for (int c = 0; c < 2; ++c) ASSERT_EQ(b.overline_marks[n][c], overline_marks[c]) << ctx << " colour " << c;
  expect_runs(b, ctx);
}

// A pass of the null-move search: the turn changes, the key with it, and
// everything else stays; the position after it must be exactly the one a
// copy rebuilds, and its undo must give back the position it left.
void pass_and_check(Board& b, std::mt19937& rng, const char* ctx) {
  const int n = b.move_count;
  const Snapshot before(b, false);
  const Piece mover = b.side_to_move;
  int16_t counts[2][PATTERN_NB], classes[2][CLASS_NB];
  std::memcpy(counts, b.pattern_count[n], sizeof(counts));
  std::memcpy(classes, b.class_count[n], sizeof(classes));
  const MoveList cands = b.candidates();

  b.do_pass();
  ASSERT_TRUE(b.last_was_pass()) << ctx;
  ASSERT_EQ(b.move_count, n + 1) << ctx;
  ASSERT_EQ(b.side_to_move, ~mover) << ctx;
  ASSERT_NE(b.key, before.key) << ctx;
  ASSERT_EQ(std::memcmp(b.pattern_count[n + 1], counts, sizeof(counts)), 0) << ctx;
  ASSERT_EQ(std::memcmp(b.class_count[n + 1], classes, sizeof(classes)), 0) << ctx;
  const MoveList& after = b.candidates();
  ASSERT_EQ(after.count, cands.count) << ctx;
  ASSERT_EQ(std::memcmp(after.present, cands.present, sizeof(cands.present)), 0) << ctx;
  expect_consistent(b, (std::string(ctx) + " after a pass").c_str());
  if (::testing::Test::HasFatalFailure()) return;
  if (rng() % 3) return;  // play on from the pass

  b.undo_pass();
  ASSERT_TRUE(Snapshot(b, false) == before) << ctx << ": undoing the pass did not restore the position";
  ASSERT_EQ(std::memcmp(b.pattern_count[n], counts, sizeof(counts)), 0) << ctx;
  expect_runs(b, (std::string(ctx) + " after undoing a pass").c_str());
}

void random_games(Rule rule, unsigned seed, int games, int width = BOARD_SIDE,
                  int height = BOARD_SIDE, int min_plies = 500, bool passes = false) {
  std::mt19937 rng(seed);
  auto b = std::make_unique<Board>();
  b->set_size(width, height);
  use_rule(*b, rule);
  int plies = 0;
  for (int g = 0; g < games; ++g) {
    b->reset();
    while (b->move_count < 120 && b->check_wld_already() == NO_RESULT) {
      const Move m = random_move(*b, rng);
      if (m == MOVE_NONE) break;  // a small board filled up
      ASSERT_TRUE(b->on_board(m) && b->cells[m] == EMPTY) << "move " << m;
      Snapshot before(*b, false);
      if (rng() % 4 == 0) {
        // is_foul must leave everything as it was; it may only make the
        // pending cut of the runs, which the run check allows for.
        b->is_foul(m);
        Snapshot after_foul(*b, false);
        ASSERT_TRUE(before == after_foul) << "is_foul changed the board";
        expect_runs(*b, "after is_foul");
        if (::testing::Test::HasFatalFailure()) return;
      }
      Snapshot stable(*b, false);
      b->do_move(m);
      ++plies;
      std::string ctx = "rule " + std::to_string(rule) + " game " + std::to_string(g) + " ply " +
                        std::to_string(b->move_count);
      expect_consistent(*b, ctx.c_str());
      if (::testing::Test::HasFatalFailure()) return;
      if (passes && b->check_wld_already() == NO_RESULT && rng() % 4 == 0) {
        pass_and_check(*b, rng, ctx.c_str());
        if (::testing::Test::HasFatalFailure()) return;
        continue;
      }
      if (rng() % 5 == 0) {
        b->undo_move();
        // Runs are checked against the cells: the move may have made the
        // pending cut of the previous stone, which stays made.
        Snapshot after(*b, false);
        ASSERT_TRUE(stable == after) << ctx << ": take-back did not restore the position";
        expect_runs(*b, (ctx + " after take-back").c_str());
        for (int c = 0; c < 2; ++c)
          for (int k = 0; k < PATTERN_NB; ++k) ASSERT_EQ(b->pattern_delta[c][k], 0);
      }
    }
    // Unwind the whole game and compare with an empty board.
    while (b->move_count > 0) b->last_was_pass() ? b->undo_pass() : b->undo_move();
    auto empty = std::make_unique<Board>();
    empty->set_size(width, height);
    EXPECT_TRUE(Snapshot(*b) == Snapshot(*empty)) << "rule " << rule << " game " << g << " did not unwind to the empty board";
  }
  EXPECT_GT(plies, min_plies);
}

TEST(BoardDifferential, Freestyle) { random_games(FREESTYLE, 1, 12); }
TEST(BoardDifferential, ExactFive) { random_games(EXACT_FIVE, 2, 12); }
TEST(BoardDifferential, Renju) { random_games(RENJU, 3, 12); }
// Lines cut by the edge of smaller boards; rectangles whose long side holds
// runs beyond 15 cells under the exactly-five rules.
TEST(BoardDifferential, Freestyle15) { random_games(FREESTYLE, 4, 12, 15, 15); }
TEST(BoardDifferential, ExactFive15) { random_games(EXACT_FIVE, 5, 12, 15, 15); }
TEST(BoardDifferential, Renju15) { random_games(RENJU, 6, 12, 15, 15); }
// Passes among the moves, as the null-move search makes them: every colour's
// patterns, classes and runs stay those of the stones on the board.
TEST(BoardDifferential, Passes) {
  random_games(FREESTYLE, 10, 12, BOARD_SIDE, BOARD_SIDE, 300, true);
  random_games(RENJU, 11, 12, 15, 15, 300, true);
}
TEST(BoardDifferential, Rectangles) {
  random_games(EXACT_FIVE, 7, 12, 7, 18, 300);
  random_games(RENJU, 8, 12, 19, 6, 300);
  random_games(FREESTYLE, 9, 40, 5, 5, 300);
}

// Each line's span holds exactly the positions of that line that lie on the
// board, for squares and rectangles; cells off the board are BORDER.
TEST(BoardSize, LineSpansFollowTheEdge) {
  auto b = std::make_unique<Board>();
  for (auto [w, h] : {std::pair{20, 20}, {15, 15}, {5, 5}, {7, 18}, {19, 6}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    b->set_size(w, h);
    EXPECT_EQ(b->width(), w);
    EXPECT_EQ(b->height(), h);
    int on_board[LINE_NB][LINE_SLOTS] = {};
    int cells = 0;
    for (int m = 0; m < ARRAY_CELLS; ++m) {
      const bool inside = is_board_cell(m) && move_x(Move(m)) < w && move_y(Move(m)) < h;
      ASSERT_EQ(b->cells[m], inside ? EMPTY : BORDER) << m;
      if (!inside) continue;
      ++cells;
      for (int d = 0; d < 4; ++d) on_board[LineOf[m][d]][PosOn[m][d]] = 1;
    }
    EXPECT_EQ(cells, w * h);
    for (int L = 0; L < LINE_NB; ++L)
      for (int p = 0; p < LINE_SLOTS; ++p)
        EXPECT_EQ(on_board[L][p], p >= b->line_span[L].start && p < b->line_span[L].end)
            << "line " << L << " position " << p;
  }
  // 15x15: the anti-diagonal from (0, 17) enters the board at (3, 14).
  b->set_size(15, 15);
  EXPECT_EQ(b->line_span[79 + 17].start, 3);
  EXPECT_EQ(b->line_span[79 + 17].end, 15);
  EXPECT_EQ(b->centre(), make_move(7, 7));
}

// The edge closes a line: four stones against it make a four, not an open
// four, and a five along the edge wins; a full small board is a draw.
TEST(BoardSize, TheEdgeClosesLines) {
  auto b = std::make_unique<Board>();
  b->set_size(15, 15);
  for (auto [x, y] : {std::pair{7, 11}, {0, 0}, {7, 12}, {0, 2}, {7, 13}, {0, 4}, {7, 14}})
    b->do_move(make_move(x, y));
  EXPECT_EQ(b->pattern_count[7][BLACK][OPEN_FOUR], 0);
  EXPECT_EQ(b->pattern_count[7][BLACK][FOUR], 1);
  EXPECT_EQ(b->four_point[7], make_move(7, 10));
  // The same stones on 20x20 make an open four.
  auto big = board_with({{7, 11}, {0, 0}, {7, 12}, {0, 2}, {7, 13}, {0, 4}, {7, 14}});
  EXPECT_EQ(big->pattern_count[7][BLACK][OPEN_FOUR], 1);

  b->set_size(5, 5);
  for (int y = 0; y < 5; ++y) {
    b->do_move(make_move(4, y));
    if (y < 4) b->do_move(make_move(0, y));
  }
  int plies = -1;
  EXPECT_EQ(b->check_wld(plies), BLACK);  // 4,0 .. 4,4: five along the edge

  // 5x5 without a five: rows of BBWWB, WWBBW, ... never five of a kind.
  b->reset();
  std::vector<Move> black, white;
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 5; ++y) ((y + 2 * x) % 4 < 2 ? black : white).push_back(make_move(x, y));
  ASSERT_EQ(black.size(), 13u);
  for (size_t i = 0; i < black.size(); ++i) {
    ASSERT_EQ(b->check_wld_already(), NO_RESULT) << b->move_count;
    b->do_move(black[i]);
    if (i < white.size()) b->do_move(white[i]);
  }
  EXPECT_EQ(b->check_wld(plies), DRAW);
  b->reset();
  b->do_move(make_move(0, 0));
  b->do_move(make_move(4, 4));
  EXPECT_EQ(format_board(*b), "MESSAGE 2 moves a5 e1 ");
}

TEST(Board, CopiesReplayThePosition) {
  auto b = board_with({{9, 9}, {9, 10}, {8, 8}, {10, 10}, {7, 7}});
  Board copy(*b);
  auto assigned = std::make_unique<Board>();
  *assigned = *b;
  for (const Board* o : {&copy, assigned.get()}) {
    EXPECT_EQ(o->key, b->key);
    EXPECT_EQ(o->move_count, b->move_count);
    EXPECT_EQ(0, std::memcmp(o->cells, b->cells, sizeof(b->cells)));
    EXPECT_EQ(0, std::memcmp(o->pattern_count[5], b->pattern_count[5], sizeof(b->pattern_count[5])));
    EXPECT_EQ(0, std::memcmp(o->cell_flags, b->cell_flags, sizeof(b->cell_flags)));
  }
  *b = *b;  // self-assignment rebuilds, it does not empty the board
  EXPECT_EQ(b->move_count, 5);
  EXPECT_EQ(b->key, copy.key);

  // A copy takes the size of its source.
  auto small = std::make_unique<Board>();
  small->set_size(9, 12);
  small->do_move(make_move(8, 11));
  Board small_copy(*small);
  *assigned = *small;
  for (const Board* o : {&small_copy, assigned.get()}) {
    EXPECT_EQ(o->width(), 9);
    EXPECT_EQ(o->height(), 12);
    EXPECT_EQ(o->key, small->key);
    EXPECT_EQ(0, std::memcmp(o->cells, small->cells, sizeof(small->cells)));
    EXPECT_EQ(0, std::memcmp(o->cell_flags, small->cell_flags, sizeof(small->cell_flags)));
  }
}

// The cells of each candidate area around a stone dx, dy away: the square of
// the first radius, and along the four lines the second; area 5 is the whole
// board.
bool in_area(int area, int dx, int dy) {
  constexpr int Square[5] = {1, 1, 2, 2, 3}, Line[5] = {1, 2, 2, 3, 4};
  if (area == 5) return true;
  const int steps = std::max(std::abs(dx), std::abs(dy));
  const bool on_line = dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy);
  return steps <= Square[area] || (on_line && steps <= Line[area]);
}

// The candidate list, kept up by the moves, against the area worked out from
// the stones on the board: the empty cells in the area of any stone.
void expect_area_candidates(Board& b, int area, const std::string& ctx) {
  std::vector<Move> stones;
  for (int i = 0; i < b.move_count; ++i)
    if (b.move_stack[i] != MOVE_NONE) stones.push_back(b.move_stack[i]);
  const MoveList& ml = b.candidates();
  int expected = 0;
  for (int m = 0; m < ARRAY_CELLS; ++m) {
    if (!b.on_board(m) || b.cells[m] != EMPTY) continue;
    bool near = false;
    for (Move s : stones) near |= in_area(area, move_x(Move(m)) - move_x(s), move_y(Move(m)) - move_y(s));
    expected += near;
    ASSERT_EQ(ml.contains(Move(m)), near) << ctx << " cell " << move_x(Move(m)) << "," << move_y(Move(m));
  }
  ASSERT_EQ(ml.count, expected) << ctx;
}

// Every area, through random games with take-backs and passes, a change of
// area in mid-game and a copy of the board.
TEST(Board, CandidateAreas) {
  std::mt19937 rng(77);
  for (int area = 0; area < CANDIDATE_AREAS; ++area) {
    auto b = std::make_unique<Board>();
    b->set_size(17, 19);
    b->set_candidate_area(area);
    for (int g = 0; g < 6; ++g) {
      b->reset();
      while (b->move_count < 60 && b->check_wld_already() == NO_RESULT) {
        const Move m = random_move(*b, rng);
        if (m == MOVE_NONE) break;
        b->do_move(m);
        if (rng() % 5 == 0) b->undo_move();
        if (b->move_count > 0 && rng() % 7 == 0) b->do_pass();
        const std::string ctx = "area " + std::to_string(area) + " game " + std::to_string(g) +
                                " ply " + std::to_string(b->move_count);
        expect_area_candidates(*b, area, ctx);
        if (::testing::Test::HasFatalFailure()) return;
      }
      // Another area rebuilds the lists of the position; a copy keeps it.
      const int other = (area + 1 + g) % CANDIDATE_AREAS;
      b->set_candidate_area(other);
      EXPECT_EQ(b->candidate_area(), other);
      expect_area_candidates(*b, other, "after the change to area " + std::to_string(other));
      auto copy = std::make_unique<Board>(*b);
      EXPECT_EQ(copy->candidate_area(), other);
      expect_area_candidates(*copy, other, "copy");
      b->set_candidate_area(area);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A change of rule rebuilds the position as if it had been played under the
// new rule, take-backs included, and copies keep the rule. Black's x x x . x x
// makes a six at 7,5: a win only under freestyle, an overline otherwise.
TEST(Board, RuleChangeRebuildsThePosition) {
  const std::initializer_list<std::pair<int, int>> stones = {
      {7, 2}, {2, 10}, {7, 3}, {3, 10}, {7, 4}, {4, 10}, {7, 6}, {5, 10}, {7, 7}, {0, 0}, {1, 10}, {14, 0}};
  const Move six = make_move(7, 5);
  for (Rule from : {FREESTYLE, EXACT_FIVE, RENJU})
    for (Rule to : {FREESTYLE, EXACT_FIVE, RENJU}) {
      SCOPED_TRACE("from rule " + std::to_string(from) + " to " + std::to_string(to));
      auto b = board_with(stones, from);
      use_rule(*b, to);
      Board copy(*b);
      EXPECT_EQ(copy.rule(), to);
      for (Board* got : {b.get(), &copy}) {
        auto want = board_with(stones, to);
        for (int back = 0; back < 3; ++back, got->undo_move(), want->undo_move()) {
          const int n = want->move_count;
          ASSERT_TRUE(Snapshot(*got) == Snapshot(*want)) << "after " << back << " take-backs";
          EXPECT_EQ(0, std::memcmp(got->pattern_count[n], want->pattern_count[n], sizeof(want->pattern_count[n])));
          EXPECT_EQ(got->is_foul(six), want->is_foul(six));
        }
      }
    }
}

}  // namespace
