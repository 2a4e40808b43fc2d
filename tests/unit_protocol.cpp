// The engine's text: move notation, the search's report line and the board
// dump, each from fixed inputs.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "board.h"
#include "report.h"
#include "search.h"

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
  const struct {
    int x, y, width;
    const char* text;
  } cases[] = {
      {9, 9, 20, "j11"}, {0, 0, 20, "a20"}, {19, 19, 20, "t1"},
      // The row counts up from the last row of the board in force.
      {0, 0, 15, "a15"}, {14, 3, 15, "d1"}, {4, 4, 5, "e1"},
  };
  for (const auto& c : cases) EXPECT_EQ(move_to_coord(make_move(c.x, c.y), c.width), c.text);
  EXPECT_EQ(move_to_coord(MOVE_NONE, 20), "NONE");
}

// The report line, byte for byte, from fixed inputs: nodes and time are the
// values the line shows (the caller adds the one of each).
TEST(Report, LineFromFixedInputs) {
  auto record = [](int score, int depth, std::vector<Move> pv) {
    RootExtMove r;
    r.score = Score(score);
    r.depth = Depth(depth);
    for (size_t i = 0; i < pv.size(); ++i) r.pv[i] = pv[i];
    return r;
  };
  const std::vector<Move> line = {make_move(9, 9), make_move(10, 10), make_move(11, 11)};
  struct Case {
    RootExtMove r;
    uint64_t nodes;
    int ply_max;
    int64_t elapsed;
    bool with_pv;
    const char* text;
  } cases[] = {
      {record(SCORE_WIN - 3, 3, line), 5210, 11, 12, true, "MESSAGE dep 3-11 ev +v3 nd 5210 tm 12 sp 434 pv j11 k10 l9"},
      {record(SCORE_WIN - 3, 3, line), 5210, 11, 12, false, "MESSAGE dep 3-11 ev +v3 nd 5210 tm 12 sp 434"},
      {record(14 - SCORE_WIN, 9, line), 123456789, 4, 1000, true,
       "MESSAGE dep 9-9 ev -v14 nd 123m tm 1000 sp 123456 pv j11 k10 l9"},
      {record(-57, 12, {make_move(0, 19)}), 10000, 30, 3, true, "MESSAGE dep 12-30 ev -57 nd 10k tm 3 sp 3333 pv t20"},
      {record(SCORE_WIN_MIN - 1, 1, {}), 1, 0, 1, true, "MESSAGE dep 1-1 ev 31599 nd 1 tm 1 sp 1"},
      {record(1 - SCORE_WIN_MIN, 1, {}), 9999, 1, 10000, false, "MESSAGE dep 1-1 ev -31599 nd 9999 tm 10000 sp 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_report(c.r, c.nodes, c.ply_max, c.elapsed, c.with_pv), c.text);
}

// The move list of a position: the stones in order, on the board's own rows.
TEST(Report, BoardDump) {
  const struct {
    int side;
    std::vector<std::pair<int, int>> stones;
    const char* text;
  } cases[] = {
      {20, {}, "MESSAGE 0 move "},
      {20, {{9, 9}}, "MESSAGE 1 move j11 "},
      {20, {{9, 9}, {9, 10}}, "MESSAGE 2 moves j11 k11 "},
      {20, {{0, 0}, {19, 19}}, "MESSAGE 2 moves a20 t1 "},
      {5, {{0, 0}, {4, 4}}, "MESSAGE 2 moves a5 e1 "},
  };
  for (const auto& c : cases) {
    auto b = std::make_unique<Board>();
    b->set_size(c.side, c.side);
    for (auto [x, y] : c.stones) b->do_move(make_move(x, y));
    EXPECT_EQ(format_board(*b), c.text);
  }
}

}  // namespace
