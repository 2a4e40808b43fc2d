// End-to-end tests of the tournament limits and the analysis commands: the
// INFO keys max_memory, max_node, max_depth and time_increment, and YXNBEST,
// YXBLOCK, YXBLOCKUNDO, YXBLOCKRESET, YXSTOP and STOP.
//
// As elsewhere, silence is proven by the identity line coming next after
// ABOUT. Search limits are proven by searches that have no time limit at all:
// only the limit under test can end them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_common.h"
#include "engine_process.h"

namespace {

constexpr int TIMEOUT_MS = 10000;
// SWAP2BOARD builds a pattern table and starts 14 threads.
constexpr int SLOW_MS = 30000;

using Stones = std::vector<std::pair<int, int>>;

std::string cells(const Stones& stones) {
  std::string s;
  for (auto [x, y] : stones) s += std::to_string(x) + "," + std::to_string(y) + " ";
  return s;
}

// All lines up to and including the first that is not a MESSAGE line.
std::vector<std::string> read_until_reply(EngineProcess& engine, int timeout_ms = TIMEOUT_MS) {
  std::vector<std::string> lines;
  while (auto line = engine.read_line(timeout_ms)) {
    lines.push_back(*line);
    if (line->rfind("MESSAGE", 0) != 0) break;
  }
  return lines;
}

std::string reply_of(const std::vector<std::string>& lines) {
  return lines.empty() || lines.back().rfind("MESSAGE", 0) == 0 ? "<no reply>" : lines.back();
}

// The fields of a report line, ranked ("MESSAGE (k) dep ...") or not.
struct Report {
  int rank = 0;  // 0: not ranked
  int depth = 0;
  std::string ev;
  long long nodes = 0;  // as printed, units applied
  std::string first_move;  // protocol form of the first move of the variation
};

std::optional<Report> parse_report(const std::string& line) {
  static const std::regex form(
      R"(MESSAGE (?:\((\d+)\) )?dep (\d+)-\d+ ev (-?\d+|[+-]v\d+) nd (\d+)([kmgt]?) tm \d+ sp \d+(?: pv ([a-t])(\d{1,2})(?: [a-t]\d{1,2})*)?)");
  std::smatch m;
  if (!std::regex_match(line, m, form)) return std::nullopt;
  Report r;
  r.rank = m[1].matched ? std::stoi(m[1]) : 0;
  r.depth = std::stoi(m[2]);
  r.ev = m[3];
  r.nodes = std::stoll(m[4]);
  for (char unit : std::string(m[5])) r.nodes *= unit == 'k' ? 1000 : 1000000;
  // Variation form: the letter is y, the number 20 - x.
  if (m[6].matched)
    r.first_move = std::to_string(20 - std::stoi(m[7])) + "," + std::to_string(m[6].str()[0] - 'a');
  return r;
}

std::vector<Report> reports(const std::vector<std::string>& lines) {
  std::vector<Report> out;
  for (const std::string& l : lines)
    if (l.rfind("MESSAGE REALTIME", 0) != 0 && l.rfind("MESSAGE", 0) == 0) {
      auto r = parse_report(l);
      EXPECT_TRUE(r.has_value()) << "not a report line: " << l;
      if (r) out.push_back(*r);
    }
  return out;
}

// A middle game with no threat on the board; black to move.
const Stones MIDDLE = {{9, 9}, {9, 10}, {10, 10}, {8, 8}, {11, 9}, {10, 11}};

// --- Every key and command, with malformed values --------------------------

struct Exchange {
  const char* name;
  std::string input;
  std::vector<std::string> expected;  // the complete output
};

void PrintTo(const Exchange& e, std::ostream* os) { *os << e.name; }

const std::vector<Exchange>& exchanges() {
  static const std::vector<Exchange> table = {
      {"MaxMemoryTaken",
       "INFO MAX_MEMORY 350000000\ninfo max_memory 0\nINFO MAX_MEMORY 18446744073709551615\n", {}},
      {"MaxMemoryMalformed",
       "INFO MAX_MEMORY -1\nINFO MAX_MEMORY 2e8\nINFO MAX_MEMORY abc\n"
       "INFO MAX_MEMORY 18446744073709551616\n",
       {"ERROR invalid value for MAX_MEMORY", "ERROR invalid value for MAX_MEMORY",
        "ERROR invalid value for MAX_MEMORY", "ERROR invalid value for MAX_MEMORY"}},
      // Less than the pattern tables alone: said once, and the engine goes on.
      {"MaxMemoryTooSmall", "INFO MAX_MEMORY 50000000\nINFO MAX_MEMORY 1\n",
       {"ERROR max_memory 50000000 cannot hold the engine, which needs *",
        "ERROR max_memory 1 cannot hold the engine, which needs *"}},
      {"MaxNode", "INFO MAX_NODE 1000000\nINFO max_node 0\nINFO MAX_NODE -5\nINFO MAX_NODE 1k\n",
       {"ERROR invalid value for MAX_NODE", "ERROR invalid value for MAX_NODE"}},
      {"MaxDepth",
       "INFO MAX_DEPTH 10\nINFO max_depth 0\nINFO MAX_DEPTH -1\nINFO MAX_DEPTH 2147483648\n"
       "INFO MAX_DEPTH 4.5\n",
       {"ERROR invalid value for MAX_DEPTH", "ERROR invalid value for MAX_DEPTH",
        "ERROR invalid value for MAX_DEPTH"}},
      {"TimeIncrement",
       "INFO TIME_INCREMENT 2000\ninfo time_increment 0\nINFO TIME_INCREMENT -100\n"
       "INFO TIME_INCREMENT 5s\n",
       {"ERROR invalid value for TIME_INCREMENT", "ERROR invalid value for TIME_INCREMENT"}},
      {"NBestMalformed",
       "YXNBEST 0\nYXNBEST -3\nyxnbest three\nYXNBEST 99999999999999999999\n",
       {"ERROR invalid value for YXNBEST", "ERROR invalid value for YXNBEST",
        "ERROR invalid value for YXNBEST", "ERROR invalid value for YXNBEST"}},
      {"BlockLists",
       "YXBLOCK 1,1 2,2 DONE\nyxblockundo 1,1 3,3 done\nYXBLOCKRESET\nYXBLOCK DONE\n", {}},
      // A bad cell refuses its list; the rest of the list is no command.
      {"BlockListsMalformed",
       "YXBLOCK 1,1 20,2 3,3 DONE\nYXBLOCKUNDO 1,1 x DONE\nYXBLOCK 7,7,1 DONE\nYXBLOCK -1,0\n",
       {"ERROR invalid move*", "ERROR invalid move*", "ERROR invalid move*",
        "ERROR invalid move*"}},
      {"StopWhenIdle", "YXSTOP\nSTOP\nyxstop\n", {}},
  };
  return table;
}

class LimitsExchange : public ::testing::TestWithParam<Exchange> {};

TEST_P(LimitsExchange, AnswersExactly) {
  const Exchange& ex = GetParam();
  auto engine = start_engine();
  ASSERT_TRUE(engine->send_raw(ex.input));
  expect_lines(*engine, ex.expected);
  expect_nothing_more(*engine);
  // The engine still plays.
  engine->send("BEGIN");
  EXPECT_EQ(reply_of(read_until_reply(*engine)), "10,10");
  end_engine(*engine);
}

INSTANTIATE_TEST_SUITE_P(Table, LimitsExchange, ::testing::ValuesIn(exchanges()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Search limits -------------------------------------------------------------

// No time limit is given: the depth limit alone ends the search, after the
// iteration of that depth, and no helper reports beyond it. A malformed value
// sent afterwards leaves the limit in force.
TEST(SearchLimits, MaxDepthEndsTheSearchAfterThatIteration) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    auto engine = start_engine();
    engine->send("YXSHOWINFO");
    expect_lines(*engine, {"MESSAGE INFO *", "MESSAGE INFO *"});
    engine->send("INFO THREAD_NUM " + std::to_string(threads));
    engine->send("INFO MAX_DEPTH 5");
    engine->send("INFO MAX_DEPTH -1");
    expect_lines(*engine, {"ERROR invalid value for MAX_DEPTH"});
    engine->send("BOARD " + cells(MIDDLE) + "DONE");
    auto lines = read_until_reply(*engine);
    EXPECT_TRUE(std::regex_match(reply_of(lines), std::regex(R"(\d{1,2},\d{1,2})")));
    auto reps = reports(lines);
    ASSERT_FALSE(reps.empty());
    // Helpers report as they finish, so the deepest report need not be last.
    int deepest = 0;
    for (const Report& r : reps) deepest = std::max(deepest, r.depth);
    EXPECT_EQ(deepest, 5);
    end_engine(*engine);
  }
}

// Nodes are summed over the threads and polled every 512 nodes of each.
TEST(SearchLimits, MaxNodeEndsTheSearch) {
  for (int threads : {1, 2}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    auto engine = start_engine();
    engine->send("INFO THREAD_NUM " + std::to_string(threads));
    engine->send("INFO MAX_NODE 30000");
    engine->send("INFO MAX_NODE x");
    expect_lines(*engine, {"ERROR invalid value for MAX_NODE"});
    engine->send("BOARD " + cells(MIDDLE) + "DONE");
    auto lines = read_until_reply(*engine);
    EXPECT_TRUE(std::regex_match(reply_of(lines), std::regex(R"(\d{1,2},\d{1,2})")));
    auto reps = reports(lines);
    ASSERT_FALSE(reps.empty());
    long long most = 0;
    for (const Report& r : reps) most = std::max(most, r.nodes);
    EXPECT_GE(most, 30000);
    EXPECT_LT(most, 30000 + 2000 * threads);
    end_engine(*engine);
  }
}

// --- YXNBEST -------------------------------------------------------------------

// The ranked lines of each reported iteration, checked for form: ranks 1..k
// in order, one depth, distinct moves, values not rising.
std::vector<std::vector<Report>> ranked_sets(const std::vector<std::string>& lines) {
  std::vector<std::vector<Report>> sets;
  for (const Report& r : reports(lines)) {
    EXPECT_GE(r.rank, 1) << "every report line is ranked under YXNBEST";
    if (r.rank == 1) sets.emplace_back();
    if (sets.empty()) continue;
    std::vector<Report>& set = sets.back();
    EXPECT_EQ(r.rank, int(set.size()) + 1);
    if (!set.empty()) {
      EXPECT_EQ(r.depth, set[0].depth);
      for (const Report& other : set) EXPECT_NE(r.first_move, other.first_move);
    }
    EXPECT_FALSE(r.first_move.empty()) << "a ranked line carries its variation";
    set.push_back(r);
  }
  return sets;
}

int value_of(const std::string& ev) {
  if (ev[0] == '+' && ev[1] == 'v') return 32000 - std::stoi(ev.substr(2));
  if (ev[0] == '-' && ev[1] == 'v') return std::stoi(ev.substr(2)) - 32000;
  return std::stoi(ev);
}

TEST(NBest, RanksTheBestMovesAndPlaysTheFirst) {
  for (int threads : {1, 2}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    auto engine = start_engine();
    engine->send("INFO THREAD_NUM " + std::to_string(threads));
    engine->send("INFO TIMEOUT_TURN 800");
    engine->send("YXBOARD " + cells(MIDDLE) + "DONE");
    engine->send("YXNBEST 3");
    auto lines = read_until_reply(*engine);
    const std::string move = reply_of(lines);
    auto sets = ranked_sets(lines);
    ASSERT_FALSE(sets.empty());
    for (const auto& set : sets) {
      EXPECT_EQ(set.size(), 3u);
      for (size_t k = 1; k < set.size(); ++k)
        EXPECT_GE(value_of(set[k - 1].ev), value_of(set[k].ev));
    }
    // The move played heads a set of the deepest iteration (with helpers,
    // one thread's set may be printed after another's).
    int deepest = 0;
    for (const auto& set : sets) deepest = std::max(deepest, set[0].depth);
    bool heads = false;
    for (const auto& set : sets) heads |= set[0].depth == deepest && set[0].first_move == move;
    EXPECT_TRUE(heads) << move;
    // The move was played: its cell is taken.
    engine->send("TURN " + move);
    expect_lines(*engine, {"ERROR invalid move"});
    expect_nothing_more(*engine);
    end_engine(*engine);
  }
}

// Two cells are left open: however many moves are asked for, two are ranked.
TEST(NBest, MoreThanTheMovesThereAreRanksThemAll) {
  Stones blocked;
  std::set<std::pair<int, int>> stones(MIDDLE.begin(), MIDDLE.end());
  const std::set<std::pair<int, int>> open = {{10, 9}, {3, 17}};
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y)
      if (!stones.count({x, y}) && !open.count({x, y})) blocked.push_back({x, y});
  for (const char* n : {"5", "1000"}) {
    SCOPED_TRACE(n);
    auto engine = start_engine();
    engine->send("INFO TIMEOUT_TURN 300");
    engine->send("YXBLOCK " + cells(blocked) + "DONE");
    engine->send("YXBOARD " + cells(MIDDLE) + "DONE");
    engine->send(std::string("YXNBEST ") + n);
    auto lines = read_until_reply(*engine);
    auto sets = ranked_sets(lines);
    ASSERT_FALSE(sets.empty());
    for (const auto& set : sets) EXPECT_EQ(set.size(), 2u);
    const std::string move = reply_of(lines);
    EXPECT_TRUE(move == "10,9" || move == "3,17") << move;
    end_engine(*engine);
  }
}

// --- YXBLOCK ---------------------------------------------------------------------

// Black to move with an open four: five at 5,4 or 5,9.
const Stones OPEN_FOUR = {{5, 5}, {15, 15}, {5, 6}, {15, 17}, {5, 7}, {13, 13}, {5, 8}, {17, 2}};
// White has a four whose only completing cell is 5,9; black to move.
const Stones WHITE_FOUR = {{0, 0}, {5, 5}, {5, 4}, {5, 6}, {0, 4}, {5, 7}, {0, 8}, {5, 8}};

std::string every_cell_but(const Stones& stones) {
  std::set<std::pair<int, int>> taken(stones.begin(), stones.end());
  Stones rest;
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y)
      if (!taken.count({x, y})) rest.push_back({x, y});
  return cells(rest);
}

TEST(Block, TheRootKeepsOffBlockedCells) {
  const struct {
    const char* name;
    std::string commands;  // sent before the position
    Stones position;
    std::set<std::string> allowed;    // the reply is one of these, if given
    std::set<std::string> forbidden;  // and none of these
    int errors;                       // ERROR lines expected before the reply
  } cases[] = {
      {"nothing blocked", "", OPEN_FOUR, {"5,4", "5,9"}, {}, 0},
      {"one five blocked", "YXBLOCK 5,4 DONE", OPEN_FOUR, {"5,9"}, {}, 0},
      {"both fives blocked", "YXBLOCK 5,4 5,9 DONE", OPEN_FOUR, {}, {"5,4", "5,9"}, 0},
      {"refused list blocks nothing", "YXBLOCK 5,4 DONE\nYXBLOCK 5,9 x DONE", OPEN_FOUR, {"5,9"},
       {}, 1},
      {"undo", "YXBLOCK 5,4 5,9 DONE\nYXBLOCKUNDO 5,9 DONE", OPEN_FOUR, {"5,9"}, {}, 0},
      {"reset", "YXBLOCK 5,4 5,9 DONE\nYXBLOCKRESET", OPEN_FOUR, {"5,4", "5,9"}, {}, 0},
      {"restart empties the set", "YXBLOCK 5,4 5,9 DONE\nRESTART", OPEN_FOUR, {"5,4", "5,9"}, {},
       0},
      {"start empties the set", "YXBLOCK 5,4 5,9 DONE\nSTART 20", OPEN_FOUR, {"5,4", "5,9"}, {},
       0},
      {"every legal move blocked", "YXBLOCK " + every_cell_but(OPEN_FOUR) + "DONE", OPEN_FOUR,
       {"5,4", "5,9"}, {}, 0},
      {"the forced block blocked", "YXBLOCK 5,9 DONE", WHITE_FOUR, {}, {"5,9"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = start_engine();
    engine->send("INFO TIMEOUT_TURN 500");
    engine->send(c.commands);
    for (int i = 0; i < c.errors; ++i) expect_lines(*engine, {"ERROR *"});
    engine->send("BOARD " + cells(c.position) + "DONE");
    auto lines = read_until_reply(*engine);
    const std::string move = reply_of(lines);
    // START and RESTART answer OK first.
    if (move == "OK") lines = read_until_reply(*engine);
    const std::string reply = reply_of(lines);
    EXPECT_TRUE(std::regex_match(reply, std::regex(R"(\d{1,2},\d{1,2})"))) << reply;
    if (!c.allowed.empty()) {
      EXPECT_TRUE(c.allowed.count(reply)) << reply;
    }
    EXPECT_FALSE(c.forbidden.count(reply)) << reply;
    expect_nothing_more(*engine);
    end_engine(*engine);
  }
}

// --- YXSTOP and STOP -------------------------------------------------------------

// A think without any time limit ends at once on either word, with the best
// move so far and nothing more.
TEST(Stop, AnswersTheBestMoveSoFar) {
  for (const char* word : {"YXSTOP", "STOP"}) {
    SCOPED_TRACE(word);
    auto engine = start_engine();
    engine->send("YXBOARD " + cells(MIDDLE) + "DONE");
    engine->send("BEGIN");
    EXPECT_TRUE(engine->quiet_for(300)) << "the engine answered without a limit";
    engine->send(word);
    auto lines = read_until_reply(*engine, 3000);
    EXPECT_TRUE(std::regex_match(reply_of(lines), std::regex(R"(\d{1,2},\d{1,2})")))
        << reply_of(lines);
    expect_nothing_more(*engine);
    engine->send("TAKEBACK");
    expect_lines(*engine, {"OK"});
    end_engine(*engine);
  }
}

// Analysis without a clock: a turn time <= 0 with a match time that is no
// clock (<= 0, or 100,000,000 ms and more) runs until YXSTOP, whatever time is
// left, and answers at once on it; max_depth still ends it. A turn time of 0
// beside a real match clock is still a manager's fastest answer.
TEST(Stop, NoClockRunsUntilStopped) {
  const struct {
    const char* name;
    std::string times;
    bool until_stopped;
  } cases[] = {
      {"both -1", "INFO timeout_turn -1\nINFO timeout_match -1\nINFO time_left -1", true},
      {"huge match time", "INFO timeout_match 100000000\nINFO timeout_turn 0\nINFO time_left 1",
       true},
      {"no clock, max_depth 4", "INFO timeout_turn -1\nINFO timeout_match -1\nINFO max_depth 4",
       false},
      {"turn time 0 with a match clock",
       "INFO timeout_turn 0\nINFO timeout_match 180000\nINFO time_left 180000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = start_engine();
    engine->send(c.times);
    engine->send("BOARD " + cells(MIDDLE) + "DONE");
    if (c.until_stopped) {
      EXPECT_TRUE(engine->quiet_for(1500)) << "the engine answered without being stopped";
      engine->send("YXSTOP");
    }
    auto lines = read_until_reply(*engine, c.until_stopped ? 1000 : TIMEOUT_MS);
    EXPECT_TRUE(std::regex_match(reply_of(lines), std::regex(R"(\d{1,2},\d{1,2})")))
        << reply_of(lines);
    expect_nothing_more(*engine);
    end_engine(*engine);
  }
}

// --- max_memory ----------------------------------------------------------------

#ifdef __linux__
// YXHASHCLEAR writes every page of the table, so the whole table is resident
// before a search fills it further. Without a limit the engine then holds
// more than 200 MB; under a 200 MB limit its peak stays below.
TEST(MaxMemory, ProcessStaysUnderTheLimit) {
  if (!native_engine()) GTEST_SKIP() << "reads the memory of a native engine process";
  for (bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "max_memory 200000000" : "no limit");
    auto engine = start_engine();
    if (limited) engine->send("INFO MAX_MEMORY 200000000");
    engine->send("YXHASHCLEAR");
    engine->send("INFO TIMEOUT_TURN 1000");
    engine->send("BOARD " + cells(MIDDLE) + "DONE");
    read_until_reply(*engine);
    expect_nothing_more(*engine);
    const long long peak = proc_status(engine->pid(), "VmHWM") * 1024;
    if (limited)
      EXPECT_LT(peak, 200000000);
    else
      EXPECT_GT(peak, 200000000);
    end_engine(*engine);
  }
}

// The default a tournament sends keeps the default table; larger requests and
// SWAP2BOARD's table are cut to what fits, its threads and second pattern
// table counted, and lifting the limit serves the request in full.
TEST(MaxMemory, CapsHashSizeAndSwap2) {
  if (!native_engine()) GTEST_SKIP() << "reads the memory of a native engine process";
  auto engine = start_engine();
  engine->send("INFO MAX_MEMORY 350000000");
  expect_nothing_more(*engine);
  EXPECT_GE(largest_mapping_mib(engine->pid()), 128);
  engine->send("INFO HASH_SIZE 524288");
  expect_nothing_more(*engine);
  EXPECT_LT(largest_mapping_mib(engine->pid()), 256);

  engine->send("INFO TIMEOUT_TURN 1000");
  engine->send("SWAP2BOARD 7,7 6,8 9,5 DONE");
  read_until_reply(*engine, SLOW_MS);
  // The board follows the reply in swap2 mode.
  engine->send("ABOUT");
  while (auto line = engine->read_line(TIMEOUT_MS))
    if (*line == IDENTITY) break;
  EXPECT_LT(proc_status(engine->pid(), "VmHWM") * 1024, 350000000);
  EXPECT_LT(largest_mapping_mib(engine->pid()), 128);

  engine->send("INFO MAX_MEMORY 0");
  expect_nothing_more(*engine);
  EXPECT_GE(largest_mapping_mib(engine->pid()), 1024);
  end_engine(*engine);
}
#endif

}  // namespace
