// End-to-end tests of what board programs send beyond a manager's game:
// owner fields that break the order of play, their INFO keys, and the hash
// table saved to and loaded from files.
//
// As elsewhere, silence is proven by the identity line coming next after
// ABOUT.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2e_common.h"
#include "engine_process.h"

namespace {

constexpr int TIMEOUT_MS = 10000;

void expect_nothing_more(EngineProcess& engine) {
  ASSERT_TRUE(engine.send("ABOUT"));
  expect_lines(engine, {IDENTITY});
}

void end_engine(EngineProcess& engine) {
  ASSERT_TRUE(engine.send("END"));
  EXPECT_EQ(engine.wait_exit(TIMEOUT_MS).value_or(-1), 0);
}

// The next line that is not a MESSAGE line.
std::string read_reply(EngineProcess& engine, int timeout_ms = TIMEOUT_MS) {
  while (auto line = engine.read_line(timeout_ms))
    if (line->rfind("MESSAGE", 0) != 0) return *line;
  return "<no reply>";
}

// The number of stones on the board, counted by taking them back (an error
// on the empty board). Leaves the board empty.
int count_stones_by_takeback(EngineProcess& engine) {
  for (int n = 0; n <= 400; ++n) {
    engine.send("TAKEBACK");
    auto line = engine.read_line(TIMEOUT_MS);
    if (!line) return -1;
    if (*line != "OK") return line->rfind("ERROR ", 0) == 0 ? n : -1;
  }
  return -1;
}

// --- Owner fields ------------------------------------------------------------

// Field 1 is the side to move once the list is placed (under BOARD the
// engine), 2 the other. Each list below names its sides so that play order
// would give the stones other colours; the answer shows the colours given.
TEST(OwnerFields, EveryStoneTakesTheColourItsFieldNames) {
  const struct {
    const char* name;
    std::string commands;
    std::set<std::string> replies;
  } cases[] = {
      // Four own stones in a row on column 5, listed together: the engine,
      // to move, completes the open four.
      {"own open four", "BOARD 5,5,1 5,6,1 5,7,1 5,8,1 10,10,2 12,12,2 DONE", {"5,4", "5,9"}},
      // The opponent's four, closed at 5,4 by the engine: it must block
      // 5,9. The first stone is the opponent's, so the engine plays white.
      {"opponent's four", "BOARD 5,5,2 5,6,2 5,7,2 5,8,2 5,4,1 12,12,1 DONE", {"5,9"}},
      // The same position with the sides in play order but the fields
      // mixed with 3 (no side named) and no field at all.
      {"fields 3 and none follow play order",
       "BOARD 5,5,2 5,4 5,6,3 12,12,1 5,7 13,13,3 5,8,2 14,14 DONE", {"5,9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = start_engine();
    engine->send("INFO timeout_turn 1000");
    engine->send(c.commands);
    const std::string reply = read_reply(*engine);
    EXPECT_TRUE(c.replies.count(reply)) << reply;
    expect_nothing_more(*engine);
    end_engine(*engine);
  }
}

// Under renju YXSHOWFORBID lists black's fouls: black's four stones, listed
// one after the other, make a double three at 7,7. In play order they would
// be two of each colour and no foul. The list's passes are taken back with
// the stones they come before.
TEST(OwnerFields, ShowForbidSeesTheColoursGiven) {
  const struct {
    const char* list;
    const char* forbid;
    int stones;
  } cases[] = {
      // The opponent (2) moved first: black; white is to move.
      {"YXBOARD 7,5,2 7,6,2 5,7,2 6,7,2 0,0,1 DONE", "FORBID 0707.", 5},
      // Black, first in play order, named as the side to move (1).
      {"YXBOARD 7,5,1 7,6,1 5,7,1 6,7,1 0,0,2 DONE", "FORBID 0707.", 5},
      // White's stone first: the stones of field 1 are white.
      {"YXBOARD 0,0,2 7,5,1 7,6,1 5,7,1 6,7,1 DONE", "FORBID .", 5},
      // Play order: black 7,5 5,7 0,0, white 7,6 6,7.
      {"YXBOARD 7,5 7,6 5,7 6,7 0,0 DONE", "FORBID .", 5},
      {"YXBOARD 7,5,1 7,6,2 5,7,1 6,7,2 0,0,1 DONE", "FORBID .", 5},
  };
  auto engine = start_engine();
  engine->send("INFO rule 4");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    engine->send(c.list);
    engine->send("YXSHOWFORBID");
    expect_lines(*engine, {c.forbid});
    expect_nothing_more(*engine);
    EXPECT_EQ(count_stones_by_takeback(*engine), c.stones);
  }
  end_engine(*engine);
}

// Passes count as plies, so a list that needs too many of them for its board
// is refused at the stone that would leave the search no room, keeping the
// stones before it; a list in play order may fill the board.
TEST(OwnerFields, ListsOutOfTurnMustLeaveRoom) {
  std::string own_stones, every_cell;
  int n = 0;
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y) {
      const std::string cell = std::to_string(x) + "," + std::to_string(y);
      every_cell += cell + " ";
      if (n++ < 201) own_stones += cell + ",1 ";
    }
  auto engine = start_engine();
  engine->send("YXBOARD " + own_stones + "DONE");
  expect_lines(*engine, {"ERROR too many stones out of turn*"});
  expect_nothing_more(*engine);
  EXPECT_EQ(count_stones_by_takeback(*engine), 200);

  engine->send("YXBOARD " + every_cell + "DONE");
  expect_nothing_more(*engine);
  EXPECT_EQ(count_stones_by_takeback(*engine), 400);

  // The engine still plays.
  engine->send("INFO timeout_turn 500");
  engine->send("BOARD 10,10,1 11,11,1 DONE");
  const std::string reply = read_reply(*engine);
  EXPECT_NE(reply.find(','), std::string::npos) << reply;
  end_engine(*engine);
}

}  // namespace
