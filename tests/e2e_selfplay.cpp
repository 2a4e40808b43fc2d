// Self-play: a small referee runs whole games between two engine processes
// from real tournament openings and checks every reply as a manager would.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

// Loads openings as lists of stones, then plays two of them out between two freshly started engine
// processes. The stone list in play_game is the authority: its order fixes the colours, its last
// entry is what the next engine is told, and the grid in Referee mirrors it for the occupancy and
// five checks. Play ends at a five or a full board, while an illegal reply aborts the test.
constexpr int TURN_MS = 200;
// A reply may come this much after the turn limit on a loaded machine.
constexpr int TOLERANCE_MS = 400;

struct Stone {
  int x, y;
};

// Offsets from cell 10,10 become board coordinates: "0,0,1,-1" gives 10,10 and 11,9. Nothing is
// range-checked, so offsets must lie in -10..9, since play_game indexes the grid with the result.
// An unreadable file yields an empty list.
std::vector<std::vector<Stone>> load_openings() {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/freestyle20.txt");
  std::vector<std::vector<Stone>> out;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<Stone> stones;
    std::istringstream ss(line);
    int dx, dy;
    char comma;
    while (ss >> dx >> comma >> dy) {
      stones.push_back({dx + 10, dy + 10});
      // Eats the separator between pairs; at the end of the line it fails, which also ends the
      // loop.
      ss >> comma;
    }
    if (!stones.empty()) out.push_back(stones);
  }
  return out;
}

struct Referee {
  int cells[20][20] = {};  // 0 empty, 1 black, 2 white

  // Needs a stone already on x,y, as its colour is what gets counted. Checking only lines through
  // the newest stone suffices when called after every move. Six or more in a row also count.
  bool five_at(int x, int y) const {
    int c = cells[x][y];
    const int dirs[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
    for (auto& d : dirs) {
      int n = 1;
      for (int s = 1; s < 5; ++s) {
        int a = x + d[0] * s, b = y + d[1] * s;
        if (a < 0 || a >= 20 || b < 0 || b >= 20 || cells[a][b] != c) break;
        ++n;
      }
      for (int s = 1; s < 5; ++s) {
        int a = x - d[0] * s, b = y - d[1] * s;
        if (a < 0 || a >= 20 || b < 0 || b >= 20 || cells[a][b] != c) break;
        ++n;
      }
      if (n >= 5) return true;
    }
    return false;
  }
};

std::unique_ptr<EngineProcess> start_player() {
  auto e = std::make_unique<EngineProcess>(engine_command());
  auto greeting = e->read_line(5000);
  EXPECT_TRUE(greeting && greeting->rfind("MESSAGE", 0) == 0);
  e->send("INFO timeout_turn " + std::to_string(TURN_MS));
  e->send("INFO time_left 100000000");
  e->send("START 20");
  auto ok = e->read_line(5000);
  EXPECT_EQ(ok.value_or("<none>"), "OK");
  return e;
}

// Reads the reply to a request to move, skipping MESSAGE lines, and times it.
std::string read_reply(EngineProcess& e, int64_t& elapsed_ms) {
  auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    auto line = e.read_line(TURN_MS + 10000);
    // Leaves elapsed_ms untouched; the text fails the caller's move parse. The timeout is per
    // line, so each MESSAGE line restarts it.
    if (!line) return "<timeout>";
    if (line->rfind("MESSAGE", 0) == 0) continue;
    elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    return *line;
  }
}

void play_game(const std::vector<Stone>& opening, int64_t& longest, std::string& outcome) {
  auto players = std::vector<std::unique_ptr<EngineProcess>>{};
  players.push_back(start_player());
  players.push_back(start_player());
  Referee ref;
  std::vector<Stone> moves = opening;
  for (size_t i = 0; i < moves.size(); ++i) ref.cells[moves[i].x][moves[i].y] = int(i % 2) + 1;

  // The first two requests are whole positions; afterwards each engine gets
  // its opponent's move with TURN.
  auto board_command = [&]() {
    std::string s = "BOARD\n";
    for (size_t i = 0; i < moves.size(); ++i)
      s += std::to_string(moves[i].x) + "," + std::to_string(moves[i].y) + "," + std::to_string(i % 2 + 1) + "\n";
    return s + "DONE";
  };

  int turn = 0;
  for (;;) {
    EngineProcess& e = *players[turn % 2];
    // With a three-stone opening, turn 0 sends 3 stones and turn 1 sends 4; at turn 2 the first
    // engine lacks only the fifth, so TURN is enough.
    if (turn < 2)
      ASSERT_TRUE(e.send(board_command()));
    else
      ASSERT_TRUE(e.send("TURN " + std::to_string(moves.back().x) + "," + std::to_string(moves.back().y)));
    int64_t ms = 0;
    std::string reply = read_reply(e, ms);
    int x = -1, y = -1;
    char comma = 0;
    std::istringstream ss(reply);
    // The eof test rejects trailing text such as "5,6,1".
    ASSERT_TRUE((ss >> x >> comma >> y) && comma == ',' && ss.eof()) << "reply is not a move: " << reply;
    ASSERT_TRUE(x >= 0 && x < 20 && y >= 0 && y < 20) << "move off the board: " << reply;
    ASSERT_EQ(ref.cells[x][y], 0) << "move on an occupied cell: " << reply;
    EXPECT_LE(ms, TURN_MS + TOLERANCE_MS) << "reply " << reply << " came late";
    longest = std::max(longest, ms);

    // Uses the count before the push: with 7 stones down, 7 % 2 + 1 = 2, white.
    ref.cells[x][y] = int(moves.size() % 2) + 1;
    moves.push_back({x, y});
    if (ref.five_at(x, y)) {
      outcome = "five after " + std::to_string(moves.size()) + " stones";
      break;
    }
    // 20 * 20 cells. Tested after the five, so a five made by the last stone still counts as one.
    if (moves.size() == 400) {
      outcome = "full board";
      break;
    }
    ++turn;
  }
  for (auto& p : players) {
    p->send("END");
    EXPECT_EQ(p->wait_exit(5000).value_or(-1), 0);
  }
}

TEST(SelfPlay, WholeGamesFromTournamentOpenings) {
  auto openings = load_openings();
  // Also guards the fixed indices below.
  ASSERT_EQ(openings.size(), 36u);
  // A short opening and the middle-game one.
  for (size_t index : {size_t(1), size_t(31)}) {
    int64_t longest = 0;
    std::string outcome;
    play_game(openings[index], longest, outcome);
    // A failed ASSERT in play_game returns only from that function, so the test must stop itself
    // here.
    if (HasFatalFailure()) return;
    std::cout << "opening " << index + 1 << ": " << outcome << ", longest reply " << longest << " ms" << std::endl;
    EXPECT_FALSE(outcome.empty());
  }
}

}  // namespace
