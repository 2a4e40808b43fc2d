// End-to-end tests of the search as a manager sees it: replies, report lines
// and the swap2 opening.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_common.h"
#include "engine_process.h"

namespace {

constexpr int TIMEOUT_MS = 10000;

std::string board_list(const std::vector<std::pair<int, int>>& stones) {
  std::string s;
  for (auto [x, y] : stones) s += std::to_string(x) + "," + std::to_string(y) + "\n";
  return s + "DONE";
}

// All lines up to and including the first one that is not a MESSAGE line.
std::vector<std::string> read_until_reply(EngineProcess& e) {
  std::vector<std::string> lines;
  while (auto line = e.read_line(TIMEOUT_MS)) {
    lines.push_back(*line);
    if (line->rfind("MESSAGE", 0) != 0) break;
  }
  return lines;
}

const std::regex Report(R"(MESSAGE dep \d+-\d+ ev (-?\d+|[+-]v\d+) nd \d+[kmgt]? tm \d+ sp \d+( pv( [a-t]\d{1,2})+)?)");

std::vector<std::string> reports(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.rfind("MESSAGE dep ", 0) == 0) {
      EXPECT_TRUE(std::regex_match(l, Report)) << l;
      out.push_back(l);
    }
  return out;
}

TEST(SearchReplies, TrivialPositionsAreAnsweredAtOnce) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> stones;
    std::vector<std::string> replies;  // any of these
    const char* report_prefix;
  } cases[] = {
      {"empty board", {}, {"10,10"}, "MESSAGE dep 1-1 ev 0 "},
      // White has a closed four: the block is the only move.
      {"forced block", {{5, 4}, {5, 5}, {0, 0}, {5, 6}, {0, 3}, {5, 7}, {19, 19}, {5, 8}}, {"5,9"}, "MESSAGE dep 1-"},
      // Black to move has a four: five now.
      {"five in one", {{5, 5}, {0, 0}, {5, 6}, {0, 3}, {5, 7}, {0, 6}, {5, 8}, {19, 19}}, {"5,9", "5,4"},
       "MESSAGE dep 1-"},
      // Black to move has an open three and white no four: five in three.
      {"five in three", {{9, 8}, {0, 0}, {9, 9}, {0, 3}, {9, 10}, {19, 19}}, {"9,7", "9,11"}, "MESSAGE dep 3-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = start_engine();
    e->send("INFO timeout_turn 5000");
    if (c.stones.empty())
      e->send("BEGIN");
    else
      e->send("BOARD\n" + board_list(c.stones));
    auto lines = read_until_reply(*e);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(c.replies.begin(), c.replies.end(), lines.back()), c.replies.end()) << lines.back();
    auto reps = reports(lines);
    ASSERT_EQ(reps.size(), 1u) << "a trivial position reports once";
    EXPECT_EQ(reps[0].rfind(c.report_prefix, 0), 0u) << reps[0];
    if (std::string(c.what).find("five in") == 0) {
      EXPECT_NE(reps[0].find(" ev +v"), std::string::npos) << reps[0];
    }
    e->send("END");
    EXPECT_EQ(e->wait_exit(5000).value_or(-1), 0);
  }
}

// Without YXSHOWINFO a search prints only its final report, without a
// variation; with it, every iteration reports with the variation and the
// best move so far.
TEST(SearchReplies, ReportsFollowShowInfo) {
  const std::vector<std::pair<int, int>> middle = {{9, 9}, {9, 10}, {10, 10}, {8, 8}, {11, 9}, {10, 11}};
  for (bool show : {false, true}) {
    SCOPED_TRACE(show ? "with YXSHOWINFO" : "without YXSHOWINFO");
    auto e = start_engine();
    if (show) {
      e->send("YXSHOWINFO");
      e->read_line(TIMEOUT_MS);
      e->read_line(TIMEOUT_MS);
    }
    e->send("INFO timeout_turn 600");
    e->send("INFO time_left 1000000");
    e->send("BOARD\n" + board_list(middle));
    auto lines = read_until_reply(*e);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(\d{1,2},\d{1,2})"))) << lines.back();
    auto reps = reports(lines);
    ASSERT_FALSE(reps.empty());
    int realtime = 0;
    for (const std::string& l : lines) realtime += l.rfind("MESSAGE REALTIME BEST ", 0) == 0;
    for (const std::string& r : reps) EXPECT_EQ(r.find(" pv ") != std::string::npos, show) << r;
    if (show) {
      EXPECT_GT(realtime, 0);
      EXPECT_GT(reps.size(), 1u);
    } else {
      EXPECT_EQ(realtime, 0);
      EXPECT_EQ(reps.size(), 1u);
    }
    e->send("END");
    EXPECT_EQ(e->wait_exit(5000).value_or(-1), 0);
  }
}

// A win by continuous threes, which no four reaches, is found and played: the
// last report gives the win's distance and its variation (one report only
// when the threat search at the root finds it before the alpha-beta).
TEST(SearchReplies, WinByThreatsIsPlayed) {
  auto e = start_engine();
  e->send("YXSHOWINFO");
  e->read_line(TIMEOUT_MS);
  e->read_line(TIMEOUT_MS);
  e->send("INFO timeout_turn 5000");
  // Two open twos of black cross at 7,10: the double three there wins.
  e->send("BOARD\n" + board_list({{5, 10}, {0, 0}, {6, 10}, {19, 0}, {7, 8}, {0, 19}, {7, 9}, {19, 19}}));
  auto lines = read_until_reply(*e);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "7,10");
  auto reps = reports(lines);
  ASSERT_FALSE(reps.empty());
  EXPECT_NE(reps.back().find(" ev +v5 "), std::string::npos) << reps.back();
  EXPECT_NE(reps.back().find(" pv k13 "), std::string::npos) << reps.back();
  e->send("END");
  EXPECT_EQ(e->wait_exit(5000).value_or(-1), 0);
}

TEST(SearchReplies, Swap2PositionThatLosesIsSwapped) {
  auto e = start_engine();
  // Black has an open four; white, to move, is lost: the engine swaps.
  e->send("SWAP2BOARD\n" + board_list({{9, 5}, {0, 0}, {9, 6}, {0, 19}, {9, 7}, {19, 0}, {9, 8}}));
  std::vector<std::string> lines;
  while (auto line = e->read_line(30000)) {
    lines.push_back(*line);
    if (line->rfind("MESSAGE", 0) != 0) break;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "SWAP");
  for (const std::string& r : reports(lines)) EXPECT_NE(r.find(" pv "), std::string::npos) << r;
  // The board follows the reply; no move was played.
  EXPECT_EQ(e->read_line(TIMEOUT_MS).value_or(""), "MESSAGE 7 moves f11 a20 g11 t20 h11 a1 i11 ");
  e->send("END");
  EXPECT_EQ(e->wait_exit(5000).value_or(-1), 0);
}

TEST(Bench, SignatureIsStable) {
  std::string totals[2];
  for (std::string& total : totals) {
    EngineProcess e(engine_command({"bench", "5"}));
    while (auto line = e.read_line(120000))
      if (line->rfind("Total nodes", 0) == 0) total = *line;
    EXPECT_EQ(e.wait_exit(10000).value_or(-1), 0);
  }
  EXPECT_FALSE(totals[0].empty());
  EXPECT_EQ(totals[0], totals[1]);
}

// The signature of the default bench (depth 10). A commit that changes the
// search's node count updates this number and the README's together.
constexpr const char* BENCH_SIGNATURE = "652128";

TEST(Bench, SignatureMatchesTheRecordedOne) {
  std::ifstream readme(KESTRUNE_README);
  ASSERT_TRUE(readme) << KESTRUNE_README;
  std::stringstream text;
  text << readme.rdbuf();
  EXPECT_NE(text.str().find(std::string("Current signature: **") + BENCH_SIGNATURE + " nodes** at depth 10"),
            std::string::npos)
      << "the README states another bench signature than " << BENCH_SIGNATURE;

  EngineProcess e(engine_command({"bench"}));
  std::string total;
  while (auto line = e.read_line(120000))
    if (line->rfind("Total nodes", 0) == 0) total = *line;
  EXPECT_EQ(e.wait_exit(10000).value_or(-1), 0);
  EXPECT_EQ(total, std::string("Total nodes   : ") + BENCH_SIGNATURE);
}

}  // namespace
