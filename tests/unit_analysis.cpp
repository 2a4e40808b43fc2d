// The board programs' analysis text (the INFO block, REALTIME lines, values
// and win rates) from fixed inputs, and the strength handicap's levels and
// draw.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "report.h"
#include "root.h"
#include "search.h"

namespace {

RootExtMove line(Score score, Depth depth, uint64_t nodes, std::initializer_list<Move> pv) {
  RootExtMove r;
  r.score = score, r.depth = depth, r.nodes = nodes;
  int i = 0;
  for (Move m : pv) r.pv[i++] = m;
  r.pv[i] = MOVE_NONE;
  return r;
}

TEST(AnalysisText, ValuesAndWinRates) {
  const struct {
    int score;
    const char* eval;
    const char* winrate;
  } cases[] = {
      {0, "0", "0.5000"},
      {200, "200", "0.7311"},   // one logit
      {-200, "-200", "0.2689"},
      {1400, "1400", "0.9991"},
      {SCORE_WIN - 5, "+M5", "1.0000"},
      {-SCORE_WIN + 4, "-M4", "0.0000"},
      {SCORE_WIN_MIN, "+M400", "1.0000"},   // the farthest win is still a win
      {SCORE_WIN_MIN - 1, "31599", "1.0000"},  // a huge value rounds to 1, it is no win
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_eval(Score(c.score)), c.eval) << c.score;
    EXPECT_EQ(format_winrate(Score(c.score)), c.winrate) << c.score;
  }
  // The curve is symmetric and rises with the value.
  EXPECT_NEAR(win_rate(Score(137)) + win_rate(Score(-137)), 1.0, 1e-12);
  EXPECT_LT(win_rate(Score(10)), win_rate(Score(11)));
}

TEST(AnalysisText, PvBlockKeysInOrder) {
  const RootExtMove r = line(-37, 9, 12345, {make_move(7, 9), make_move(8, 8), make_move(19, 0)});
  EXPECT_EQ(format_pv_block(r, 2, 3, {99999, 250, 14}),
            "INFO PV 2\nINFO NUMPV 3\nINFO DEPTH 9\nINFO SELDEPTH 14\nINFO NODES 12345\n"
            "INFO TOTALNODES 99999\nINFO TOTALTIME 250\nINFO SPEED 399996\nINFO EVAL -37\n"
            "INFO WINRATE 0.4539\nINFO BESTLINE 7,9 8,8 19,0\nINFO PV DONE");
  // A selective depth below the depth reads as the depth; no time is 1 ms;
  // a line of one move is still a line.
  const RootExtMove win = line(Score(SCORE_WIN - 3), 3, 0, {make_move(0, 4)});
  EXPECT_EQ(format_pv_block(win, 1, 1, {10, 0, 1}),
            "INFO PV 1\nINFO NUMPV 1\nINFO DEPTH 3\nINFO SELDEPTH 3\nINFO NODES 0\nINFO TOTALNODES 10\n"
            "INFO TOTALTIME 1\nINFO SPEED 10000\nINFO EVAL +M3\nINFO WINRATE 1.0000\nINFO BESTLINE 0,4\n"
            "INFO PV DONE");
}

TEST(AnalysisText, RealtimeAndPairLines) {
  EXPECT_EQ(format_realtime("POS", make_move(3, 12)), "MESSAGE REALTIME POS 3,12");
  EXPECT_EQ(format_realtime("LOST", make_move(0, 0)), "MESSAGE REALTIME LOST 0,0");
  EXPECT_EQ(format_pair(make_move(7, 7), make_move(12, 3)), "7,7 12,3");
  EXPECT_EQ(format_pair(make_move(7, 7), MOVE_NONE), "ERROR no legal move");
}

// Every knob of the handicap weakens as the strength falls, and full
// strength is no handicap at all.
TEST(Strength, LevelsWeakenMonotonically) {
  StrengthLevel prev = strength_level(100);
  EXPECT_EQ(prev.temperature, 0.0);
  EXPECT_TRUE(prev.avoid_losses);
  for (int s = 99; s >= 0; --s) {
    const StrengthLevel l = strength_level(s);
    EXPECT_LE(l.depth, prev.depth) << s;
    EXPECT_GE(l.depth, 1) << s;
    EXPECT_GE(l.width, prev.width) << s;
    EXPECT_GE(l.width, 2u) << s;
    EXPECT_GT(l.temperature, prev.temperature) << s;
    EXPECT_LE(int(l.avoid_losses), int(prev.avoid_losses)) << s;
    prev = l;
  }
  EXPECT_FALSE(strength_level(0).avoid_losses);
  // Out of range is clamped.
  EXPECT_EQ(strength_level(-5).depth, strength_level(0).depth);
  EXPECT_EQ(strength_level(500).width, strength_level(100).width);
}

TEST(Strength, PickFollowsTheTemperature) {
  const RootExtMove lines[] = {line(120, 6, 0, {make_move(1, 1)}), line(100, 6, 0, {make_move(2, 2)}),
                               line(-300, 6, 0, {make_move(3, 3)}),
                               line(Score(-SCORE_WIN + 4), 6, 0, {make_move(4, 4)})};
  auto histogram = [&](int s) {
    int count[4] = {};
    for (uint64_t i = 0; i < 4000; ++i) ++count[strength_pick(lines, 4, strength_level(s), mix64(i))];
    return std::vector<int>(count, count + 4);
  };
  // Nearly full strength: the best line, or the one 20 below it hardly ever.
  const auto strong = histogram(99);
  EXPECT_GT(strong[0], 3990);
  EXPECT_EQ(strong[3], 0);
  // Middling: both good lines often, the poor one seldom, the lost one never.
  const auto middle = histogram(50);
  EXPECT_GT(middle[1], 1000);
  EXPECT_LT(middle[2], middle[1]);
  EXPECT_EQ(middle[3], 0);
  // The weakest level plays the poor line too.
  const auto weakest = histogram(0);
  EXPECT_GT(weakest[2], 100);
  // The same draw gives the same line.
  EXPECT_EQ(strength_pick(lines, 4, strength_level(30), 42), strength_pick(lines, 4, strength_level(30), 42));
}

// When every line is lost, the least bad ones are still picked from.
TEST(Strength, AllLostStillPicks) {
  const RootExtMove lines[] = {line(Score(-SCORE_WIN + 9), 6, 0, {make_move(1, 1)}),
                               line(Score(-SCORE_WIN + 3), 6, 0, {make_move(2, 2)})};
  std::set<size_t> picked;
  for (uint64_t i = 0; i < 200; ++i) picked.insert(strength_pick(lines, 2, strength_level(60), mix64(i)));
  EXPECT_TRUE(picked.count(0));
}

}  // namespace
