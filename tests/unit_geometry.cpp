/*
 * Checks the tables that map a 20 by 20 board onto a padded cell array and onto lines in four
 * directions. Spot values pin the numbering, a sweep proves that cells and line positions pair off
 * one to one, and fixed keys pin the Zobrist table. The fixture fills these shared tables once,
 * before the first test.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "geometry.h"

namespace {

struct GeometryTest : ::testing::Test {
  static void SetUpTestSuite() { Geometry::init(); }
};

TEST_F(GeometryTest, CellsLieOnTheExpectedLines) {
  struct Case {
    int x, y, index;
    int line[4], pos[4];
  } cases[] = {
      {0, 0, 132, {0, 79, 20, 40}, {0, 0, 0, 0}},
      {0, 19, 151, {0, 98, 39, 59}, {19, 0, 0, 0}},
      {19, 0, 740, {19, 98, 20, 78}, {0, 19, 19, 0}},
      {19, 19, 759, {19, 117, 39, 40}, {19, 0, 19, 19}},
      {10, 5, 457, {10, 94, 25, 64}, {5, 10, 10, 5}},
  };
  // The index is (x + 4) * 32 + y + 4, so 10,5 gives 14 * 32 + 9 = 457. Its direction 1 line is 79
  // + x + y = 94, and its direction 3 line is 59 + x - y = 64.
  for (const Case& c : cases) {
    Move m = make_move(c.x, c.y);
    EXPECT_EQ(m, c.index);
    EXPECT_EQ(move_x(m), c.x);
    EXPECT_EQ(move_y(m), c.y);
    for (int d = 0; d < 4; ++d) {
      EXPECT_EQ(LineOf[m][d], c.line[d]) << c.x << "," << c.y << " dir " << d;
      EXPECT_EQ(PosOn[m][d], c.pos[d]) << c.x << "," << c.y << " dir " << d;
    }
  }
  EXPECT_EQ(LineLength[79], 1);
  EXPECT_EQ(LineLength[59], 1);
  EXPECT_EQ(LineLength[98], 20);
}

TEST_F(GeometryTest, EveryLinePositionIsCoveredExactlyOnce) {
  std::set<std::pair<int, int>> seen;
  int count = 0;
  for (int m = 0; m < ARRAY_CELLS; ++m) {
    if (!is_board_cell(m)) continue;
    for (int d = 0; d < 4; ++d) {
      int L = LineOf[m][d], p = PosOn[m][d];
      ASSERT_TRUE(seen.insert({L, p}).second) << "line " << L << " pos " << p << " twice";
      ASSERT_LT(p, LineLength[L]);
      // Walking back p steps along the direction reaches the line's first cell.
      EXPECT_EQ(PosOn[m - p * D[d]][d], 0);
      ++count;
    }
  }
  // Distinct pairs, each below its line's length, fill every line once the totals agree: 400 cells
  // times 4 directions is 1600.
  int total = 0;
  for (int L = 0; L < LINE_NB; ++L) total += LineLength[L];
  EXPECT_EQ(count, 1600);
  EXPECT_EQ(total, 1600);
}

TEST_F(GeometryTest, BoardCellTest) {
  EXPECT_FALSE(is_board_cell(MOVE_NONE));
  EXPECT_FALSE(is_board_cell(131));
  EXPECT_TRUE(is_board_cell(132));
  EXPECT_FALSE(is_board_cell(make_move(0, 0) + 20));  // column 24: border
  EXPECT_FALSE(is_board_cell(24 * 32 + 10));
  EXPECT_TRUE(is_board_cell(759));
  int cells = 0;
  for (int m = 0; m < ARRAY_CELLS; ++m) cells += is_board_cell(m);
  EXPECT_EQ(cells, 400);
}

// Literal keys make a change in how the table is filled show up here.
TEST_F(GeometryTest, ZobristCheckValues) {
  EXPECT_EQ(Zobrists[BLACK][0], 0x083610fb1cd7c6a5ULL);
  EXPECT_EQ(Zobrists[BLACK][132], 0x11d46f28d3dace84ULL);
  EXPECT_EQ(Zobrists[WHITE][0], 0x14c6099d731723b7ULL);
}

}  // namespace
