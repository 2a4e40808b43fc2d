#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "misc.h"
#include "search.h"
#include "thread.h"
#include "tt.h"

namespace {

TEST(Report, NodeCountUnits) {
  struct Case {
    uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0"},         {9999, "9999"},           {10000, "10k"},          {9999999, "9999k"},
      {10000000, "10m"}, {9999999999ULL, "9999m"}, {10000000000ULL, "10g"}, {9999999999999ULL, "9999g"},
      {10000000000000ULL, "10t"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_nodes(c.n), c.text) << c.n;
}

TEST(Report, MoveTexts) {
  EXPECT_EQ(move_to_string(make_move(7, 9)), "7,9");
  EXPECT_EQ(move_to_string(make_move(19, 0)), "19,0");
  EXPECT_EQ(move_to_coord(make_move(9, 9)), "j11");
  EXPECT_EQ(move_to_coord(make_move(0, 0)), "a20");
  EXPECT_EQ(move_to_coord(make_move(19, 19)), "t1");
}

// A search thread of its own, idle, with a position to work on.
struct SearchFixture : ::testing::Test {
  std::unique_ptr<Thread> th;
  void SetUp() override {
    search_init();
    TT.resize(1);
    TT.clear();
    th = std::make_unique<Thread>(0);
    Threads.stop = false;
    Threads.start_time = now();
    Threads.turn_time = int64_t(1) << 40;
  }
  void play(const std::vector<std::pair<int, int>>& stones) {
    th->board.reset();
    for (auto [x, y] : stones) th->board.do_move(make_move(x, y));
    th->reset_search();
  }
  std::vector<Move> pv() const {
    std::vector<Move> out;
    for (int i = 0; th->pv[i] != MOVE_NONE; ++i) out.push_back(th->pv[i]);
    return out;
  }
};

// Black to move wins by three continuous fours, each block forced, after
// which an open three decides (found by a search of random positions).
const std::vector<std::pair<int, int>> VcfWin = {
    {9, 9},  {7, 11}, {9, 8},  {10, 10}, {11, 10}, {12, 11}, {8, 11}, {9, 10}, {11, 11}, {14, 13}, {9, 6},
    {7, 9},  {8, 13}, {7, 10}, {10, 13}, {10, 6},  {13, 9},  {6, 11}, {6, 10}, {4, 12},  {7, 13},  {11, 13}};

TEST_F(SearchFixture, VcfFindsAWinThroughThreeFours) {
  play(VcfWin);
  ASSERT_EQ(th->board.side_to_move, BLACK);
  int plies = 0;
  ASSERT_EQ(th->board.check_wld(plies), NO_RESULT);

  // Two pairs of moves are not enough, three are.
  EXPECT_LE(th->vcf<NON_PV>(4, true), 31599);
  Score v = th->vcf<PV>(6, true);
  EXPECT_EQ(v, SCORE_WIN - 3 - 6);  // the open three met at ply 6 makes five three plies later
  EXPECT_EQ(th->ply, 0);
  EXPECT_EQ(th->board.move_count, int(VcfWin.size()));
  EXPECT_EQ(th->vcf<NON_PV>(0, true), 0);

  // The variation alternates fours and their forced blocks, and wins.
  std::vector<Move> line = pv();
  ASSERT_EQ(line.size(), 6u);
  Board& b = th->board;
  for (size_t i = 0; i < line.size(); i += 2) {
    b.do_move(line[i]);
    ASSERT_EQ(b.pattern_count[b.move_count][BLACK][FOUR], 1) << "move " << i << " is no four";
    ASSERT_EQ(line[i + 1], b.four_point[b.move_count]) << "reply " << i + 1 << " is not the block";
    b.do_move(line[i + 1]);
  }
  EXPECT_EQ(b.check_wld(plies), BLACK);
  EXPECT_EQ(plies, 3);
}

TEST_F(SearchFixture, NoVcfInAQuietPosition) {
  play({{9, 9}, {9, 10}, {10, 10}, {8, 8}, {11, 9}, {10, 11}});
  EXPECT_LE(th->vcf<PV>(20, true), 31599);
  EXPECT_EQ(th->board.move_count, 6);
}

TEST_F(SearchFixture, AlphaBetaFindsTheVcfAndStopsOnAbort) {
  play(VcfWin);
  th->root_depth = 7;
  th->reset_alphabeta();
  Score v = th->alphabeta<PV>(-SCORE_INFINITE, SCORE_INFINITE, 7, false);
  EXPECT_GT(v, 31599);
  EXPECT_NE(th->pv[0], MOVE_NONE);
  EXPECT_EQ(th->board.move_count, int(VcfWin.size()));

  // A stopped search returns the abort value of its ply at once.
  Threads.stop = true;
  th->reset_alphabeta();
  EXPECT_EQ(th->alphabeta<PV>(-SCORE_INFINITE, SCORE_INFINITE, 5, false), -SCORE_WIN);
  th->ply = 1;
  EXPECT_EQ(th->alphabeta<NON_PV>(-1, 0, 5, false), SCORE_WIN);
  th->ply = 0;
  Threads.stop = false;
}

TEST_F(SearchFixture, ForcedReplyKeepsItsDepth) {
  // White has a closed four; black's only move is the block.
  play({{5, 4}, {5, 5}, {0, 0}, {5, 6}, {0, 3}, {5, 7}, {19, 19}, {5, 8}});
  ASSERT_EQ(th->board.side_to_move, BLACK);
  th->reset_alphabeta();
  th->alphabeta<PV>(-SCORE_INFINITE, SCORE_INFINITE, 2, false);
  EXPECT_EQ(th->pv[0], make_move(5, 9));
}

}  // namespace
