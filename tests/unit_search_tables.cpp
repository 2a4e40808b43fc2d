#include <gtest/gtest.h>

#include <memory>

#include "search.h"
#include "thread.h"

namespace {

class SearchTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { search_init(); }
};

// The move-count limit of a node: from depth 1 on at least one move is
// searched, deeper nodes search at least as many moves, and quiet nodes (no
// four, no open three on the board) at least as many as tactical ones.
TEST_F(SearchTables, FutilityMoveCountShape) {
  for (int d = 1; d <= DEPTH_MAX; ++d) {
    SCOPED_TRACE(d);
    for (int quiet = 0; quiet < 2; ++quiet) {
      ASSERT_GE(FutilityMoveCount[quiet][d], 1);
      ASSERT_GE(FutilityMoveCount[quiet][d], FutilityMoveCount[quiet][d - 1]);
    }
    ASSERT_GE(FutilityMoveCount[1][d], FutilityMoveCount[0][d]);
  }
}

TEST_F(SearchTables, ReductionShape) {
  int largest = 0;
  for (int t = 0; t < 2; ++t)
    for (int d = 0; d <= 120; ++d)
      for (int m = 0; m < 400; ++m) {
        const int r = Reduction[t][d][m];
        SCOPED_TRACE(testing::Message() << "t=" << t << " d=" << d << " m=" << m);
        if (d <= 1 || m <= 1) {
          ASSERT_EQ(r, 0);
        }
        ASSERT_GE(r, 0);
        if (t == PV) {
          ASSERT_EQ(r, std::max(0, Reduction[NON_PV][d][m] - 1));
        }
        // Deeper and later never reduces less.
        if (d > 1) {
          ASSERT_GE(r, Reduction[t][d - 1][m]);
        }
        if (m > 1) {
          ASSERT_GE(r, Reduction[t][d][m - 1]);
        }
        largest = std::max(largest, r);
      }
  EXPECT_EQ(largest, 22);
  EXPECT_EQ(Reduction[NON_PV][120][399], 22);
}

TEST(ScoreTable, WinBoundsAndRoundTrip) {
  const struct {
    Score v;
    int ply;
    Score stored;
  } cases[] = {
      {31599, 7, 31599},   {-31599, 7, -31599},  // evaluations pass through
      {31600, 7, 31607},   {-31600, 7, -31607},  // a win at ply 400 is still a win
      {SCORE_WIN - 3, 3, SCORE_WIN}, {Score(3 - SCORE_WIN), 3, Score(-SCORE_WIN)},
      {0, 50, 0},          {1234, 0, 1234},      {31999, 0, 31999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " at ply " << c.ply);
    EXPECT_EQ(score_to_table(c.v, c.ply), c.stored);
    EXPECT_EQ(score_from_table(c.stored, c.ply), c.v);
  }
  // A win stored at one ply reads as the same distance to the five elsewhere.
  EXPECT_EQ(score_from_table(score_to_table(Score(SCORE_WIN - 9), 4), 6), SCORE_WIN - 11);
}

// A thread object on its own, outside any pool; its board is filled by hand
// with just what the history code reads.
class ThreadState : public ::testing::Test {
 protected:
  void SetUp() override {
    t = std::make_unique<Thread>(0);
    t->board.move_count = 0;
    t->clear_history();
  }
  std::unique_ptr<Thread> t;
};

TEST_F(ThreadState, UpdateHistoryKillersAndCounterMove) {
  const Move a = make_move(9, 9), b = make_move(3, 4), c = make_move(10, 10), last = make_move(0, 19);
  t->ply = 5;

  // No stone on the board: killers move, no counter move is written.
  t->update_history(a);
  EXPECT_EQ(t->stack[5].killers[0], a);
  EXPECT_EQ(t->stack[5].killers[1], MOVE_NONE);
  for (Move m : t->counter_moves) ASSERT_EQ(m, MOVE_NONE);

  t->board.move_count = 2;
  t->board.move_stack[0] = make_move(1, 1);
  t->board.move_stack[1] = last;

  t->update_history(b);
  EXPECT_EQ(t->stack[5].killers[0], b);
  EXPECT_EQ(t->stack[5].killers[1], a);
  EXPECT_EQ(t->counter_moves[last], b);

  // The first killer again: the second stays, the counter move is still written.
  t->counter_moves[last] = c;
  t->update_history(b);
  EXPECT_EQ(t->stack[5].killers[0], b);
  EXPECT_EQ(t->stack[5].killers[1], a);
  EXPECT_EQ(t->counter_moves[last], b);

  // Only the current ply's killers are touched.
  EXPECT_EQ(t->stack[4].killers[0], MOVE_NONE);
  EXPECT_EQ(t->stack[6].killers[0], MOVE_NONE);
}

TEST_F(ThreadState, ClearAndResets) {
  Move buf[4];
  for (StackEntry& se : t->stack) se = {buf, {make_move(1, 2), make_move(2, 1)}, MOVE_NONE};
  for (Move& m : t->counter_moves) m = make_move(5, 5);
  t->ply = 9;
  t->ply_max = 17;
  t->root_depth = 12;
  t->node_cnt = 123456;
  t->pv[0] = make_move(7, 7);
  t->rems.resize(3);

  t->reset_alphabeta();
  EXPECT_EQ(t->ply, 0);
  EXPECT_EQ(t->pv[0], MOVE_NONE);
  EXPECT_EQ(t->stack[0].pv, t->pv);
  EXPECT_EQ(t->ply_max.load(), 17);  // an iteration keeps the search's totals
  EXPECT_EQ(t->rems.size(), 3u);

  t->ply = 9;
  t->pv[0] = make_move(7, 7);
  t->reset_search();
  EXPECT_EQ(t->ply, 0);
  EXPECT_EQ(t->pv[0], MOVE_NONE);
  EXPECT_EQ(t->stack[0].pv, t->pv);
  EXPECT_EQ(t->ply_max.load(), 0);
  EXPECT_EQ(t->root_depth, 1);
  EXPECT_EQ(t->node_cnt.load(), 0u);
  EXPECT_TRUE(t->rems.empty());
  // History survives a new search.
  EXPECT_EQ(t->stack[3].killers[0], make_move(1, 2));
  EXPECT_EQ(t->counter_moves[100], make_move(5, 5));

  t->clear_history();
  for (const StackEntry& se : t->stack) {
    ASSERT_EQ(se.pv, nullptr);
    ASSERT_EQ(se.killers[0], MOVE_NONE);
    ASSERT_EQ(se.killers[1], MOVE_NONE);
  }
  for (Move m : t->counter_moves) ASSERT_EQ(m, MOVE_NONE);
}

}  // namespace
