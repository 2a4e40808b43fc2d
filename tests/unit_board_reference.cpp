// The incremental board against a reference recomputed from scratch.
//
// The differential test in unit_board.cpp compares the board with a board
// replayed through the same code, so a mistake both make alike passes there.
// Here every count and every cell flag is rebuilt after each move and each
// take-back by plain, slow code: the runs are found by walking the cells of
// the board (of any size), and each run is looked up in the table of its
// colour and rule.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "board.h"
#include "random_play.h"

namespace {

// The four directions as steps of (x, y), in the board's direction order.
constexpr int Step[4][2] = {{0, 1}, {1, -1}, {1, 0}, {1, 1}};

// Under exactly five both colours, under renju black alone, look runs up in
// the exactly-five table.
bool exact_table(Rule rule, Piece c) { return rule == EXACT_FIVE || (rule == RENJU && c == BLACK); }

struct Reference {
  int table_count[2][PATTERN_NB] = {};
  // The flags word of every cell and direction, for the cells in a run of
  // the colour (empty cells and its own stones).
  uint32_t flags[2][BOARD_SIDE][BOARD_SIDE][4] = {};
  bool in_run[2][BOARD_SIDE][BOARD_SIDE][4] = {};

  Reference(const Board& b, Rule rule) {
    const int width = b.width(), height = b.height();
    auto on_board = [&](int x, int y) { return x >= 0 && x < width && y >= 0 && y < height; };
    auto piece = [&](int x, int y) { return b.cells[make_move(x, y)]; };
    for (int c = 0; c < 2; ++c)
      for (int d = 0; d < 4; ++d) {
        const int dx = Step[d][0], dy = Step[d][1];
        // Every line once, from its first cell.
        for (int x0 = 0; x0 < width; ++x0)
          for (int y0 = 0; y0 < height; ++y0) {
            if (on_board(x0 - dx, y0 - dy)) continue;
            int x = x0, y = y0;
            while (on_board(x, y)) {
              if (piece(x, y) == Piece(c ^ 1)) {
                x += dx, y += dy;
                continue;
              }
              // A run: the cells up to the next stone of the other colour.
              int len = 0;
              uint32_t bits = 0;
              while (on_board(x + len * dx, y + len * dy) && piece(x + len * dx, y + len * dy) != Piece(c ^ 1)) {
                if (piece(x + len * dx, y + len * dy) == Piece(c)) bits |= 1u << len;
                ++len;
              }
              PatternView e{nullptr};
              if (len >= 5) {
                e = Patterns::lookup(exact_table(rule, Piece(c)), len, bits);
                for (uint32_t codes = e.codes(); (codes & 0xF) != 0xF; codes >>= 4) ++table_count[c][codes & 0xF];
              }
              for (int i = 0; i < len; ++i) {
                const int cx = x + i * dx, cy = y + i * dy;
                flags[c][cx][cy][d] = len >= 5 ? e.flags(i) : 0;
                in_run[c][cx][cy][d] = true;
              }
              x += len * dx, y += len * dy;
            }
          }
      }
  }
};

// Whether the empty cell (x, y) lies within four steps of the stone `from`
// on the line through it in direction d.
bool within_reach(Move from, int d, int x, int y) {
  for (int s = -4; s <= 4; ++s)
    if (move_x(from) + s * Step[d][0] == x && move_y(from) + s * Step[d][1] == y) return true;
  return false;
}

// The board agrees with the reference: every pattern count but the open
// threes, and the flags of every cell in a run. The open-three count is that of the three
// packs, which depend on the order of the moves (a pack lives as long as its
// cells hold, and one per line and colour): every pack must stand on cells
// that the reference flags show really make an open four and break an open
// three, near the stone it started from.
void expect_matches_reference(const Board& b, Rule rule, const std::string& ctx) {
  const Reference ref(b, rule);
  const int n = b.move_count;
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < PATTERN_NB; ++k)
      if (k != OPEN_THREE) {
        ASSERT_EQ(b.pattern_count[n][c][k], ref.table_count[c][k]) << ctx << " colour " << c << " code " << k;
      }
    int packs = 0;
    for (const F3Pack& p : b.f3packs[n]) {
      if (p.piece != Piece(c)) continue;
      ++packs;
      ASSERT_TRUE(p.valid()) << ctx;
      auto holds = [&](Move m, uint32_t flag) {
        const int x = move_x(m), y = move_y(m);
        if (b.cells[m] != EMPTY || !within_reach(p.move, p.direction, x, y)) return false;
        for (int d = 0; d < 4; ++d)
          if (ref.flags[c][x][y][d] & flag) return true;
        return false;
      };
      for (Move m : p.four_points)
        if (m != MOVE_NONE) {
          ASSERT_TRUE(holds(m, MAKE_OPEN_FOUR)) << ctx << " colour " << c << " four point " << m;
        }
      for (Move m : p.three_points)
        if (m != MOVE_NONE) {
          ASSERT_TRUE(holds(m, BREAK_OPEN_THREE)) << ctx << " colour " << c << " three point " << m;
        }
      for (const F3Pack& q : b.f3packs[n])
        if (&q != &p) {
          ASSERT_FALSE(q.piece == p.piece && q.line == p.line) << ctx << " two packs on one line";
        }
    }
    ASSERT_EQ(b.pattern_count[n][c][OPEN_THREE], packs) << ctx << " colour " << c;
    for (int x = 0; x < b.width(); ++x)
      for (int y = 0; y < b.height(); ++y)
        for (int d = 0; d < 4; ++d) {
          if (!ref.in_run[c][x][y][d]) continue;
          ASSERT_EQ(b.flags_at(Piece(c), make_move(x, y), d), ref.flags[c][x][y][d])
              << ctx << " colour " << c << " cell " << x << "," << y << " dir " << d;
        }
  }
}

// Random games to a result or 150 stones, with take-backs on the way: the
// board is checked after every move and every take-back.
void games_against_reference(Rule rule, unsigned seed, int games, int width = BOARD_SIDE,
                             int height = BOARD_SIDE) {
  std::mt19937 rng(seed);
  auto b = std::make_unique<Board>();
  b->set_size(width, height);
  use_rule(*b, rule);
  int checked = 0;
  for (int g = 0; g < games; ++g) {
    b->reset();
    while (b->move_count < 150 && b->check_wld_already() == NO_RESULT) {
      const Move m = random_move(*b, rng);
      if (m == MOVE_NONE) break;  // a small board filled up
      b->do_move(m);
      const std::string ctx = "rule " + std::to_string(rule) + " game " + std::to_string(g) + " ply " +
                              std::to_string(b->move_count);
      expect_matches_reference(*b, rule, ctx);
      ++checked;
      if (::testing::Test::HasFatalFailure()) return;
      if (rng() % 4 == 0) {
        b->undo_move();
        expect_matches_reference(*b, rule, ctx + " after take-back");
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    // Unwinding to the empty board passes every position again.
    while (b->move_count > 0) {
      b->undo_move();
      expect_matches_reference(*b, rule, "rule " + std::to_string(rule) + " game " + std::to_string(g) +
                                             " unwinding to ply " + std::to_string(b->move_count));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(checked, 400);
}

TEST(BoardReference, Freestyle) { games_against_reference(FREESTYLE, 11, 8); }
TEST(BoardReference, ExactFive) { games_against_reference(EXACT_FIVE, 12, 8); }
TEST(BoardReference, Renju) { games_against_reference(RENJU, 13, 40); }
// Lines cut short by the edges of smaller and oblong boards.
TEST(BoardReference, SmallBoards) {
  games_against_reference(FREESTYLE, 14, 6, 15, 15);
  games_against_reference(EXACT_FIVE, 15, 6, 9, 17);
  games_against_reference(RENJU, 16, 20, 17, 6);
}

}  // namespace
