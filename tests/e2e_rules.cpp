// End-to-end tests of the rules as a manager chooses them with INFO RULE:
// exactly five and renju change which moves win and which may be played.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e_common.h"
#include "engine_process.h"

namespace {

constexpr int TIMEOUT_MS = 10000;

using Stones = std::vector<std::pair<int, int>>;

// Stones in play order, black first.
std::string board_list(const Stones& stones) {
  std::string s;
  for (auto [x, y] : stones) s += std::to_string(x) + "," + std::to_string(y) + " ";
  return s + "DONE";
}

// The first line that is not a MESSAGE line.
std::string reply(EngineProcess& e) {
  while (auto line = e.read_line(TIMEOUT_MS))
    if (line->rfind("MESSAGE", 0) != 0) return *line;
  return "<no reply>";
}

// The engine on a 15x15 board under rule R asked to move in the position.
std::string answer(int rule, const Stones& stones) {
  auto e = start_engine();
  e->send("INFO timeout_turn 1000");
  e->send("INFO rule " + std::to_string(rule));
  e->send("START 15");
  EXPECT_EQ(e->read_line(TIMEOUT_MS).value_or(""), "OK");
  e->send("BOARD " + board_list(stones));
  std::string r = reply(*e);
  e->send("END");
  EXPECT_EQ(e->wait_exit(5000).value_or(-1), 0);
  return r;
}

// Black: x x x . x x on row 7 (a six at 7,5); white: a four on column 10,
// closed by black at 1,10, completed at 6,10. Black to move.
const Stones BlackSix = {{7, 2}, {2, 10}, {7, 3}, {3, 10}, {7, 4}, {4, 10},
                         {7, 6}, {5, 10}, {7, 7}, {0, 0},  {1, 10}, {14, 0}};
// The same with the colours swapped: white to move.
const Stones WhiteSix = {{2, 10}, {7, 2}, {3, 10}, {7, 3}, {4, 10}, {7, 4}, {5, 10},
                         {7, 6},  {0, 0}, {7, 7},  {14, 0}, {1, 10}, {14, 14}};

// A six wins only where five or more wins: under exactly five, and for black
// under renju, the engine blocks the opponent's four instead of making one.
// One row per rule number and side that tells the rules apart.
TEST(Rules, SixWinsOnlyWhereFiveOrMoreWins) {
  struct Case {
    const char* what;
    int rule;
    const Stones* stones;
    const char* reply;
  } cases[] = {
      {"freestyle, black", 0, &BlackSix, "7,5"},
      {"exactly five, black", 1, &BlackSix, "6,10"},
      {"exactly five, white", 1, &WhiteSix, "6,10"},
      {"renju, black: an overline is a foul", 4, &BlackSix, "6,10"},
      {"renju, white: six wins", 4, &WhiteSix, "7,5"},
      // The other numbers: 2 is renju (the desktop board program's number
      // for it), 5 freestyle and 6 exactly five (opening rules whose swap the
      // board program plays).
      {"rule 2, black: an overline is a foul", 2, &BlackSix, "6,10"},
      {"rule 2, white: six wins", 2, &WhiteSix, "7,5"},
      {"rule 5, black", 5, &BlackSix, "7,5"},
      {"rule 6, black", 6, &BlackSix, "6,10"},
      {"rule 6, white", 6, &WhiteSix, "6,10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answer(c.rule, *c.stones), c.reply);
  }
}

// Black's open twos cross at 7,7: a stone there makes two open threes, which
// wins under freestyle and is a foul under renju.
const Stones DoubleThree = {{7, 5}, {0, 0}, {7, 6}, {0, 14}, {5, 7}, {14, 0}, {6, 7}, {14, 14}};

TEST(Rules, RenjuRefusesTheDoubleThree) {
  EXPECT_EQ(answer(0, DoubleThree), "7,7");
  std::string r = answer(4, DoubleThree);
  EXPECT_NE(r, "7,7");
  EXPECT_TRUE(r.find(',') != std::string::npos) << r;
}

TEST(Rules, ShowForbidListsBlacksFouls) {
  auto e = start_engine();
  e->send("START 15");
  e->send("INFO RULE 4");
  e->send("YXBOARD " + board_list(DoubleThree));
  e->send("YXSHOWFORBID");
  // The overline cell of the six and the double three, in x then y order.
  e->send("YXBOARD " + board_list({{7, 2}, {0, 0}, {7, 3}, {0, 14}, {7, 4}, {14, 0}, {7, 6},
                                    {14, 14}, {7, 7}, {13, 13}}));
  e->send("YXSHOWFORBID");
  // Freestyle lists nothing, and white to move changes nothing.
  e->send("YXBOARD " + board_list(DoubleThree) + " 1,1");
  e->send("YXSHOWFORBID");
  e->send("INFO RULE 0");
  e->send("YXSHOWFORBID");
  e->send("ABOUT");
  EXPECT_EQ(e->read_line(TIMEOUT_MS).value_or(""), "OK");
  EXPECT_EQ(e->read_line(TIMEOUT_MS).value_or(""), "FORBID 0707.");
  EXPECT_EQ(e->read_line(TIMEOUT_MS).value_or(""), "FORBID 0705.");
  EXPECT_EQ(e->read_line(TIMEOUT_MS).value_or(""), "FORBID 0707.");
  EXPECT_EQ(e->read_line(TIMEOUT_MS).value_or(""), IDENTITY);
  e->send("END");
  EXPECT_EQ(e->wait_exit(5000).value_or(-1), 0);
}

// White's diagonal 3,3 .. 6,6, closed by black at 2,2, is completed only at
// 7,7, black's double-three cell. Under renju black may not block there and
// plays any other move; white, to move one stone earlier, wins by making the
// four. Under freestyle the block is played.
TEST(Rules, RenjuForcedBlockOnAForbiddenCell) {
  const Stones black_to_move = {{7, 5}, {3, 3}, {7, 6}, {4, 4}, {5, 7},
                                {5, 5}, {6, 7}, {6, 6}, {2, 2}, {14, 14}};
  const Stones white_to_move = {{7, 5}, {3, 3}, {7, 6}, {4, 4}, {5, 7},
                                {5, 5}, {6, 7}, {14, 14}, {2, 2}};
  EXPECT_EQ(answer(0, black_to_move), "7,7");
  std::string r = answer(4, black_to_move);
  EXPECT_NE(r, "7,7");
  EXPECT_TRUE(r.find(',') != std::string::npos) << r;
  EXPECT_EQ(answer(4, white_to_move), "6,6");
}

}  // namespace
