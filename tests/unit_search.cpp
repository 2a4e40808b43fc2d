#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "misc.h"
#include "movegen.h"
#include "random_play.h"
#include "report.h"
#include "search.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

namespace {

// A search thread of its own, idle, with a position to work on.
struct SearchFixture : ::testing::Test {
  std::unique_ptr<Thread> th;
  void SetUp() override {
    search_init();
    TT.resize(1);
    TT.clear();
    th = std::make_unique<Thread>(0);
    Threads.stop = false;
    Time.start_time = now();
    Time.turn_time = int64_t(1) << 40;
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

// A move that makes a double four wins at once: the VCF values it
// 32000 - 2 - ply with the ply of the node that makes it.
const std::vector<std::pair<int, int>> DoubleFourNow = {
    {3, 0}, {4, 0}, {6, 2}, {4, 4}, {6, 6}, {3, 4}, {7, 3}, {4, 3}, {5, 1}, {3, 6},
    {5, 7}, {5, 9}, {3, 2}, {6, 0}, {8, 6}, {5, 11}, {9, 3}, {2, 5}, {5, 0}, {6, 11}};

TEST_F(SearchFixture, VcfValuesAnImmediateWinByItsOwnPly) {
  play(DoubleFourNow);
  EXPECT_EQ(th->vcf<PV>(20, true), SCORE_WIN - 2);
  const std::vector<Move> line = pv();
  ASSERT_EQ(line.size(), 1u);
  th->board.do_move(line[0]);
  int plies = 0;
  EXPECT_EQ(th->board.check_wld(plies), BLACK);
  EXPECT_EQ(plies, 2);
  th->board.undo_move();

  // The same node four plies from the root.
  Move deeper[MAX_PLIES + 1] = {};
  th->ply = 4;
  th->stack[4].pv = deeper;
  EXPECT_EQ(th->vcf<PV>(20, true), SCORE_WIN - 2 - 4);
  EXPECT_EQ(deeper[0], line[0]);
  th->ply = 0;
}

// Below its first node the VCF follows at most two fours. Black wins here by
// 12,2 (12,1) 12,5 (12,6) 11,5 (8,5) 13,3, but 11,5 is the third four the
// picker offers after 12,5: only a VCF started at that node finds it.
const std::vector<std::pair<int, int>> WinBehindAThirdFour = {
    {12, 3}, {13, 4}, {14, 1}, {10, 1}, {14, 4}, {13, 5}, {10, 5}, {8, 1}, {9, 5}, {9, 0}, {15, 1},
    {15, 2}, {15, 0}, {6, 1},  {15, 6}, {16, 6}, {10, 0}, {15, 5}, {18, 4}, {14, 6}, {12, 0}, {7, 2},
    {12, 4}, {18, 2}, {16, 5}, {13, 1}, {5, 0},  {11, 0}, {8, 2},  {4, 3},  {7, 4},  {8, 0}};

TEST_F(SearchFixture, VcfFollowsTwoFoursBelowItsFirstNode) {
  play(WinBehindAThirdFour);
  ASSERT_EQ(th->board.side_to_move, BLACK);
  EXPECT_LE(th->vcf<NON_PV>(40, true), 31599);

  Board& b = th->board;
  for (auto [x, y] : {std::pair{12, 2}, {12, 1}, {12, 5}, {12, 6}}) b.do_move(make_move(x, y));
  MoveGen near(&b, VCF_TT, MOVE_NONE, false, DEPTH_NONE_GIVEN, nullptr, MOVE_NONE);
  std::vector<Move> offered;
  for (ExtMove e = near.next_move(); e.move != MOVE_NONE; e = near.next_move()) offered.push_back(e.move);
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_EQ(offered[2], make_move(11, 5));

  EXPECT_EQ(th->vcf<PV>(40, true), SCORE_WIN - 2 - 2);
  EXPECT_EQ(pv(), (std::vector<Move>{make_move(11, 5), make_move(8, 5), make_move(13, 3)}));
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

// At the horizon a four of the opponent is answered, not judged: white has a
// closed four and an open three; black's forced block leaves white to move
// with the open three, which wins. A leaf that took the static value would
// not see it, and under a null window could even cut on it.
TEST_F(SearchFixture, FourAtTheHorizonIsBlockedNotJudged) {
  play({{5, 4}, {5, 5}, {0, 0}, {5, 6}, {0, 3}, {5, 7}, {19, 19}, {10, 10}, {19, 0}, {11, 10}, {0, 19},
        {12, 10}, {19, 10}, {5, 8}});
  ASSERT_EQ(th->board.side_to_move, BLACK);
  int plies = 0;
  ASSERT_EQ(th->board.check_wld(plies), NO_RESULT);

  th->reset_alphabeta();
  EXPECT_TRUE(is_loss(th->alphabeta<PV>(-SCORE_INFINITE, SCORE_INFINITE, 0, false)));
  EXPECT_EQ(th->pv[0], make_move(5, 9));
  th->reset_alphabeta();
  th->ply = 1;  // a leaf below the root, under a null window around 0
  EXPECT_TRUE(is_loss(th->alphabeta<NON_PV>(-1, 0, 0, false)));
  th->ply = 0;
  EXPECT_EQ(th->board.move_count, 14);
}

// An iteration searched in a window around the last value must still end
// with the value outside it, on either side. White to move cannot stop both
// of black's open threes: a loss. Black to move in VcfWin: a win. From a
// last value inside, above and below the true one, the iteration returns
// the value of a full-window search, with a move.
TEST_F(SearchFixture, AspirationWindowWidensToAValueOutsideIt) {
  const std::vector<std::pair<int, int>> TwoOpenThrees = {
      {5, 5}, {0, 0}, {6, 5}, {19, 0}, {7, 5}, {0, 19}, {5, 12}, {19, 19}, {6, 12}, {10, 19}, {7, 12}};
  for (const auto* stones : {&TwoOpenThrees, &VcfWin}) {
    play(*stones);
    th->root_depth = 7;
    th->reset_alphabeta();
    const Score full = th->alphabeta<PV>(-SCORE_INFINITE, SCORE_INFINITE, 7, false);
    const Move full_move = th->pv[0];
    ASSERT_TRUE(is_win(full) || is_loss(full));
    EXPECT_EQ(is_win(full), stones == &VcfWin);

    for (Score last : {Score(0), Score(3000), Score(-3000)}) {
      th->reset_search();
      th->root_depth = 7;
      RootExtMove r;
      r.score = last;
      r.depth = 6;
      r.pv[0] = full_move;
      th->rems.push_back(r);
      EXPECT_EQ(th->search_iteration(), full) << "last value " << last;
      EXPECT_NE(th->pv[0], MOVE_NONE) << "last value " << last;
      EXPECT_EQ(th->board.move_count, int(stones->size()));
    }
  }
}

// The principal variation is a line that can be played: every move on an
// empty cell of the position it reaches. A child that returns before it
// writes a line of its own (a cut-off, a decided position, the horizon) must
// not hand its parent the line a sibling left behind.
TEST_F(SearchFixture, PrincipalVariationsArePlayableLines) {
  std::mt19937 rng(2024);
  int lines = 0;
  for (int game = 0; game < 12; ++game) {
    th->board.reset();
    const int plies = 6 + int(rng() % 14);
    for (int i = 0; i < plies; ++i) {
      const Move m = random_move(th->board, rng);
      if (m == MOVE_NONE) break;
      th->board.do_move(m);
      int to_five = 0;
      if (th->board.check_wld(to_five) != NO_RESULT) {
        th->board.undo_move();
        break;
      }
    }
    th->reset_search();
    for (int depth = 1; depth <= 8; ++depth) {
      th->root_depth = depth;
      th->reset_alphabeta();
      th->alphabeta<PV>(-SCORE_INFINITE, SCORE_INFINITE, Depth(depth), false);
      Board line(th->board);
      for (Move m : pv()) {
        ASSERT_TRUE(is_board_cell(m)) << "game " << game << " depth " << depth;
        ASSERT_EQ(line.cells[m], EMPTY) << "game " << game << " depth " << depth;
        line.do_move(m);
      }
      ++lines;
    }
  }
  EXPECT_EQ(lines, 12 * 8);
}

// ---------------------------------------------------------------------------
// Threat-space search

using Stones = std::vector<std::pair<int, int>>;

// Black to move; two open twos cross at (7,10): the double three there wins,
// and no four is on the board.
const Stones DoubleThree = {{5, 10}, {0, 0}, {6, 10}, {19, 0}, {7, 8}, {0, 19}, {7, 9}, {19, 19}};

struct VctFixture : SearchFixture {
  // A fresh search of the position on the board.
  Score vct(int depth, int budget, bool pv_node = true) {
    th->reset_alphabeta();
    return pv_node ? th->vct<PV>(Depth(depth), budget) : th->vct<NON_PV>(Depth(depth), budget);
  }
  // After the attacker's `first`, every reply the defender has (any cell
  // next to the stones, not only those the search generates) still loses to
  // a threat-space win: the search left out no defence.
  void expect_every_reply_loses(Move first) {
    Board& b = th->board;
    const Piece attacker = b.side_to_move;
    b.do_move(first);
    const MoveList ml = b.candidates();
    for (int i = 0; i < ml.count; ++i) {
      b.do_move(ml.moves[i]);
      int plies = 0;
      if (b.check_wld(plies) != int(attacker)) {
        EXPECT_TRUE(is_win(vct(24, 400000, false))) << "reply " << move_to_string(ml.moves[i]) << " holds";
      }
      b.undo_move();
    }
    b.undo_move();
  }
};

// Wins that no VCF reaches: the threat-space search finds them within the
// depth the line needs and not two plies below it, every defence considered,
// and its variation is a real win: each attacking stone makes a four or an
// open three, each reply is legal, and the board decides the game at its end.
TEST_F(VctFixture, FindsWinsByThreesThatNoVcfFinds) {
  struct Case {
    const char* what;
    Stones stones;
    int depth;  // the least depth that finds the win
    Score value;
  } cases[] = {
      {"a double three", DoubleThree, 2, SCORE_WIN - 5},
      // 10,10 makes a three, and after 7,7 8,12 another; white's counter-four
      // 7,9 is blocked and the attack goes on to a double three.
      {"three after three through a counter-four",
       {{9, 9}, {7, 11}, {7, 12}, {7, 10}, {9, 12}, {6, 11}, {8, 8}, {4, 9}}, 8, SCORE_WIN - 11},
      {"a longer attack",
       {{9, 9}, {10, 9}, {9, 8}, {8, 8}, {6, 10}, {7, 6}, {11, 10}, {10, 6}, {6, 12}, {6, 9}, {11, 7}, {12, 11},
        {10, 10}, {6, 7}, {12, 12}},
       10, SCORE_WIN - 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play(c.stones);
    Board& b = th->board;
    const Piece attacker = b.side_to_move;
    th->reset_alphabeta();
    EXPECT_LE(th->vcf<NON_PV>(40, true), 31599);
    if (c.depth > 2) {
      EXPECT_FALSE(is_win(vct(c.depth - 2, 1000000)));
    }
    EXPECT_EQ(vct(c.depth, 1000000), c.value);
    EXPECT_EQ(vct(24, 1000000), c.value);
    EXPECT_EQ(th->ply, 0);
    EXPECT_EQ(b.move_count, int(c.stones.size()));

    const std::vector<Move> line = pv();
    ASSERT_FALSE(line.empty());
    for (size_t i = 0; i < line.size(); ++i) {
      ASSERT_EQ(b.cells[line[i]], EMPTY) << "move " << i;
      const bool attacking = b.side_to_move == attacker;
      const bool forced = b.pattern_count[b.move_count][b.opponent][FOUR] > 0;
      b.do_move(line[i]);
      const auto& cnt = b.pattern_count[b.move_count][attacker];
      if (attacking && !forced) {
        EXPECT_TRUE(cnt[FOUR] + cnt[OPEN_FOUR] > 0 || b.pattern_delta[attacker][OPEN_THREE] > 0)
            << "move " << i << " threatens nothing";
      }
    }
    int plies = 0;
    EXPECT_EQ(b.check_wld(plies), int(attacker));
    for (size_t i = 0; i < line.size(); ++i) b.undo_move();
    expect_every_reply_loses(line[0]);
  }
}

// Attacks that look like wins and are not. The search must say so, and say
// it because it refuted them, not because it ran out of nodes.
TEST_F(VctFixture, RefutedAttacksAreNotWins) {
  struct Case {
    const char* what;
    Stones stones;
  } cases[] = {
      // The double three of DoubleThree, but white's 0,3 makes a double four:
      // a four answers every three.
      {"a double four in reserve", {{5, 10}, {0, 0}, {6, 10}, {0, 2}, {7, 8}, {0, 4}, {7, 9}, {0, 6}}},
      // Black's attack wins against the blocks of its threes alone; a white
      // four that takes a cell the attack needs refutes it.
      {"a counter-four", {{9, 9}, {7, 11}, {9, 13}, {8, 11}, {8, 10}, {11, 11}, {9, 8}, {6, 13}, {11, 12}, {5, 13}}},
      // Black's attack wins if white blocks its threes at their ends only;
      // the third cell of a three refutes it.
      {"the far block of a three",
       {{9, 9}, {10, 9}, {9, 8}, {7, 10}, {10, 11}, {5, 10}, {7, 6}, {5, 12}, {6, 5}, {4, 11}, {5, 14}, {8, 11}}},
      // White has an open three: black's threes threaten nothing while it
      // stands, and black has no four.
      {"the defender's own open three",
       {{5, 10}, {4, 11}, {6, 10}, {4, 12}, {7, 8}, {4, 13}, {7, 9}, {19, 19}, {4, 15}, {0, 6}}},
  };
  constexpr int budget = 1000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play(c.stones);
    const uint64_t before = th->node_cnt;
    EXPECT_FALSE(is_win(vct(24, budget)));
    EXPECT_LT(th->node_cnt - before, uint64_t(budget)) << "refuted, not starved";
    EXPECT_EQ(th->board.move_count, int(c.stones.size()));
  }
}

// Under renju black's double three is a foul. Here black's only win is the
// double three of DoubleThree (the white stones 5,8 and 6,9 spoil the others):
// none for black under renju, while the same shape wins for white, who may.
TEST_F(VctFixture, RenjuBlackWinsOnlyThroughLegalStones) {
  Stones only_a_double_three = DoubleThree;
  for (auto s : Stones{{18, 10}, {5, 8}, {18, 12}, {6, 9}}) only_a_double_three.push_back(s);
  Stones for_white = {{19, 7}};
  for (auto s : only_a_double_three) for_white.push_back(s);

  play(only_a_double_three);
  EXPECT_EQ(vct(24, 100000), SCORE_WIN - 5);
  EXPECT_EQ(th->pv[0], make_move(7, 10));

  use_rule(th->board, RENJU);
  play(only_a_double_three);
  const uint64_t before = th->node_cnt;
  EXPECT_FALSE(is_win(vct(24, 100000)));
  EXPECT_LT(th->node_cnt - before, 100000u) << "refuted, not starved";
  play(for_white);
  ASSERT_EQ(th->board.side_to_move, WHITE);
  EXPECT_EQ(vct(24, 100000), SCORE_WIN - 5);
  EXPECT_EQ(th->pv[0], make_move(7, 10));
}

// The budget and the stop flag end the search: nothing is proven then, and
// the board and the ply are as they were.
TEST_F(VctFixture, BudgetAndStopEndTheSearch) {
  const Stones long_attack = {{9, 9}, {10, 9}, {9, 8}, {8, 8}, {6, 10}, {7, 6}, {11, 10}, {10, 6},
                              {6, 12}, {6, 9}, {11, 7}, {12, 11}, {10, 10}, {6, 7}, {12, 12}};
  play(long_attack);
  for (int budget : {0, 1, 10, 100}) {
    const uint64_t before = th->node_cnt;
    EXPECT_FALSE(is_win(vct(24, budget))) << budget;
    EXPECT_LE(th->node_cnt - before, uint64_t(budget) + 1) << budget;
  }
  Threads.stop = true;
  const uint64_t before = th->node_cnt;
  EXPECT_FALSE(is_win(vct(24, 1000000)));
  EXPECT_LE(th->node_cnt - before, 1u);
  Threads.stop = false;
  EXPECT_EQ(th->ply, 0);
  EXPECT_EQ(th->board.move_count, int(long_attack.size()));
  EXPECT_TRUE(is_win(vct(24, 1000000)));
}

// A referee of threat-search claims that shares no code with the search: a
// plain array, and fives counted stone by stone. win(r): the side to move
// makes five within r plies whatever the other side does; every reply within
// two cells of a stone is tried, and a pass first (a stone of its own never
// helps the defender's opponent, so a pass that holds means a move holds).
// The attacker's moves are the cells that join two stones of its own in a
// free window of five, which holds every attack that wins within five plies.
class Referee {
 public:
  explicit Referee(const Board& b) {
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 20; ++y) {
        const Piece p = b.cells[make_move(x, y)];
        g[x][y] = p == BLACK ? 1 : p == WHITE ? 2 : 0;
      }
    mover = b.side_to_move == BLACK ? 1 : 2;
  }
  bool wins(int plies) { return win(plies, mover); }

 private:
  int g[20][20];
  int mover;
  static constexpr int DX[4] = {1, 0, 1, 1}, DY[4] = {0, 1, 1, -1};

  int at(int x, int y) const { return x < 0 || x >= 20 || y < 0 || y >= 20 ? -1 : g[x][y]; }
  bool five_at(int x, int y, int c) const {
    for (int d = 0; d < 4; ++d) {
      int n = 1;
      for (int s = 1; s < 5 && at(x + s * DX[d], y + s * DY[d]) == c; ++s) ++n;
      for (int s = 1; s < 5 && at(x - s * DX[d], y - s * DY[d]) == c; ++s) ++n;
      if (n >= 5) return true;
    }
    return false;
  }
  bool near(int x, int y) const {
    for (int a = x - 2; a <= x + 2; ++a)
      for (int b = y - 2; b <= y + 2; ++b)
        if (at(a, b) > 0) return true;
    return false;
  }
  // The cells where c makes five: their number, and the first.
  int fives(int c, int& first) const {
    int k = 0;
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 20; ++y)
        if (!g[x][y] && near(x, y) && five_at(x, y, c)) {
          if (!k++) first = x * 20 + y;
        }
    return k;
  }
  bool attacking(int x, int y, int c) const {
    for (int d = 0; d < 4; ++d)
      for (int start = -4; start <= 0; ++start) {
        int own = 0;
        bool free = true;
        for (int s = start; s < start + 5 && free; ++s) {
          const int v = at(x + s * DX[d], y + s * DY[d]);
          if (v < 0 || (s != 0 && v == 3 - c)) free = false;
          own += s != 0 && v == c;
        }
        if (free && own >= 2) return true;
      }
    return false;
  }
  bool win(int r, int a) {
    int p = 0;
    if (fives(a, p)) return true;
    if (r < 3) return false;
    const int k = fives(3 - a, p);
    if (k >= 2) return false;
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 20; ++y) {
        const bool candidate = k == 1 ? x * 20 + y == p : !g[x][y] && near(x, y) && attacking(x, y, a);
        if (!candidate) continue;
        g[x][y] = a;
        const bool w = defend(r - 1, a);
        g[x][y] = 0;
        if (w) return true;
      }
    return false;
  }
  bool defend(int r, int a) {
    int p = 0;
    if (fives(3 - a, p)) return false;
    const int k = fives(a, p);
    if (k >= 2) return true;
    if (k == 0 && !win(r - 1, a)) return false;
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 20; ++y) {
        if (g[x][y] || !near(x, y) || (k == 1 && x * 20 + y != p)) continue;
        g[x][y] = 3 - a;
        const bool w = win(r - 1, a);
        g[x][y] = 0;
        if (!w) return false;
      }
    return true;
  }
};

// The threat search with small budgets, where a search that runs out must
// not pass for a refutation nor a cut line for a win: every short win it
// claims in positions of random games is a win for the referee.
TEST_F(VctFixture, ShortWinsAtSmallBudgetsAreWins) {
  struct Budget {
    bool pv;
    int depth, nodes;
  } budgets[] = {{false, 8, 150}, {false, 6, 60}, {true, 8, 300}};
  std::mt19937 rng(7);
  int checked = 0;
  for (int game = 0; game < 60; ++game) {
    Board& b = th->board;
    b.reset();
    for (int ply = 0; ply < 60; ++ply) {
      int plies = 0;
      if (b.check_wld(plies) != NO_RESULT) break;
      const auto& cnt = b.pattern_count[b.move_count][b.opponent];
      if (ply >= 6 && !cnt[FOUR] && !cnt[OPEN_THREE])
        for (const Budget& u : budgets) {
          th->reset_search();
          const Score v = u.pv ? th->vct<PV>(Depth(u.depth), u.nodes) : th->vct<NON_PV>(Depth(u.depth), u.nodes);
          if (!is_win(v) || SCORE_WIN - v > 5) continue;
          ++checked;
          EXPECT_TRUE(Referee(b).wins(SCORE_WIN - v))
              << "game " << game << " ply " << ply << ": a win in " << SCORE_WIN - v << " that is none";
        }
      b.do_move(random_move(b, rng));
    }
  }
  // Enough claims to mean something (some 190 with these games).
  EXPECT_GT(checked, 50);
}

}  // namespace
