// End-to-end tests of the protocol: the built engine is started as a child
// process and driven over its standard input and output.
//
// Silence is proven, not waited for: after a command that must print nothing
// the tests send ABOUT and expect the identity line to be the very next line.
// Stone counts are observed the same way, through TAKEBACK answering "OK"
// once per stone and an error on the empty board.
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

constexpr int TIMEOUT_MS = 5000;
// SWAP2BOARD allocates and clears a 1 GiB table, starts 14 threads and may
// build pattern tables for the new rule: give it room on a loaded machine.
constexpr int SLOW_MS = 30000;

// Everything sent so far has been answered by exactly the lines already
// read: the identity line must come next.
// The number of stones on the engine's board, counted by taking them back.
// Leaves the board empty.
int count_stones_by_takeback(EngineProcess& engine) {
  for (int n = 0; n <= 400; ++n) {
    if (!engine.send("TAKEBACK")) return -1;
    auto line = engine.read_line(TIMEOUT_MS);
    if (!line) return -1;
    if (*line != "OK") return line->rfind("ERROR ", 0) == 0 ? n : -1;
  }
  return -1;
}

// The next line that is not a search report.
std::optional<std::string> read_reply(EngineProcess& engine, int timeout_ms) {
  while (auto line = engine.read_line(timeout_ms))
    if (line->rfind("MESSAGE", 0) != 0) return line;
  return std::nullopt;
}

bool is_move_line(const std::string& line) {
  static const std::regex move(R"((1?[0-9]),(1?[0-9]))");
  std::smatch m;
  return std::regex_match(line, m, move) && std::stoi(m[1]) < 20 && std::stoi(m[2]) < 20;
}

// --- Exchanges ------------------------------------------------------------

struct Exchange {
  const char* name;
  std::string input;                  // raw bytes, sent at once
  std::vector<std::string> expected;  // the complete output they cause
};

void PrintTo(const Exchange& e, std::ostream* os) { *os << e.name; }

std::string operator""_bytes(const char* s, size_t n) { return std::string(s, n); }

const std::vector<Exchange>& exchanges() {
  static const std::vector<Exchange> table = {
      {"About", "ABOUT\n", {IDENTITY}},
      {"StartLowerCase", "start 20\n", {"OK"}},
      {"StartSizes", "START 5\nSTART 15\nSTART 4\nSTART 21\nSTART abc\nSTART 20x\n",
       {"OK", "OK", "ERROR unsupported size", "ERROR unsupported size", "ERROR unsupported size",
        "ERROR unsupported size"}},
      {"RectStartSizes",
       "RECTSTART 20,20\nrectstart 5,20\nRECTSTART 20,5\nRECTSTART 4,10\nRECTSTART 10,21\n"
       "RECTSTART 10\nRECTSTART 10,10,10\nRECTSTART x,10\n",
       {"OK", "OK", "OK", "ERROR unsupported size", "ERROR unsupported size",
        "ERROR unsupported size", "ERROR unsupported size", "ERROR unsupported size"}},
      {"Restart", "restart\n", {"OK"}},
      // The rule numbers: 0 and 5 freestyle, 1 and 6 exactly five, 2 and 4
      // renju, nothing else. Only renju lists forbidden cells, which tells it
      // from the others (the six-in-a-row cases below tell freestyle from
      // exactly five); a refused value leaves the rule in force.
      {"RuleValues",
       "INFO RULE 4\nYXSHOWFORBID\nINFO RULE 8\nINFO RULE 3\nINFO RULE 7\nINFO RULE 9\n"
       "INFO RULE 12\nINFO RULE -1\nYXSHOWFORBID\nINFO RULE 1\nYXSHOWFORBID\nINFO RULE 2\n"
       "YXSHOWFORBID\nINFO RULE 6\nYXSHOWFORBID\nINFO RULE 2\nINFO RULE 5\nYXSHOWFORBID\n"
       "info rule 0\nYXSHOWFORBID\n",
       {"FORBID .", "ERROR unsupported rule", "ERROR unsupported rule", "ERROR unsupported rule",
        "ERROR unsupported rule", "ERROR unsupported rule", "ERROR unsupported rule", "FORBID .",
        "FORBID ."}},
      {"TurnOutOfRange", "TURN 20,0\nTURN 0,20\nTURN -1,5\n",
       {"ERROR invalid move", "ERROR invalid move", "ERROR invalid move"}},
      // The malformed word is consumed; the next command is read intact.
      {"TurnMalformed", "TURN a,b\nTURN 7\nTURN 7,7,1\nTURN 7,,7\nTURN ,7\n",
       {"ERROR invalid move", "ERROR invalid move", "ERROR invalid move", "ERROR invalid move",
        "ERROR invalid move"}},
      // The largest table depends on the machine's memory.
      {"ShowInfo", "yxshowinfo\n",
       {"MESSAGE INFO MAX_HASH_SIZE *", "MESSAGE INFO MAX_THREAD_NUM 256"}},
      {"ShowForbidSilentUnderFreestyle", "YXSHOWFORBID\n", {}},
      // Unknown keys leave their values to be read, and ignored, as words.
      {"UnknownInfoKeys", "INFO EVALUATE 83886080\nINFO GAME_TYPE 1\nINFO FOLDER /tmp/x\n", {}},
      {"UnknownWords", "HELLO\n7,7\nDONE\n", {}},
      {"HashClearSilent", "YXHASHCLEAR\n", {}},
      {"TakebackOnEmptyBoard", "TAKEBACK\n", {"ERROR *"}},
      {"ThreadNumRefused", "INFO THREAD_NUM 0\nINFO THREAD_NUM -3\nINFO THREAD_NUM 100000\n",
       {"ERROR *", "ERROR *", "ERROR *"}},
      {"InfoValuesMalformed",
       "INFO TIMEOUT_TURN abc\nINFO TIME_LEFT 99999999999999999999\nINFO HASH_SIZE -5\n"
       "INFO RULE 1x\nINFO THREAD_NUM 2147483648\nINFO TIMEOUT_MATCH 5000\n",
       {"ERROR *", "ERROR *", "ERROR *", "ERROR *", "ERROR *"}},
      {"TimeValuesAccepted",
       "INFO TIMEOUT_TURN 5000\nINFO TIME_LEFT -200\nINFO TIMEOUT_MATCH 0\nINFO HASH_SIZE 1000\n",
       {}},
      // A CR left on a word would make "20\r" an unsupported size and
      // "0\r" an invalid rule.
      {"CrLfLineEnds", "START 20\r\nTURN 20,0\r\nINFO RULE 0\r\nINFO THREAD_NUM 1\r\nABOUT\r\n",
       {"OK", "ERROR invalid move", IDENTITY}},
      {"LongWordsAndNulBytes",
       std::string(5000, 'A') + "\nTU\0RN 7,7\n"_bytes + "INFO TIMEOUT_TURN " +
           std::string(3000, '7') + "\nTURN " + std::string(3000, '1') + ",1\n\xff\xfe\x01\n" +
           "TURN 7\0,7\n"_bytes,
       {"ERROR *", "ERROR invalid move", "ERROR invalid move"}},
  };
  return table;
}

class ProtocolExchange : public ::testing::TestWithParam<Exchange> {};

TEST_P(ProtocolExchange, AnswersExactly) {
  const Exchange& ex = GetParam();
  auto engine = start_engine();
  ASSERT_TRUE(engine->send_raw(ex.input));
  expect_lines(*engine, ex.expected);
  expect_nothing_more(*engine);
  end_engine(*engine);
}

INSTANTIATE_TEST_SUITE_P(Table, ProtocolExchange, ::testing::ValuesIn(exchanges()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Process lifetime -----------------------------------------------------

TEST(ProtocolLifetime, HandSession) {
  auto engine = start_engine();
  engine->send_raw("START 20\nABOUT\nSTART 21\nINFO RULE 8\nTURN 20,0\nYXSHOWINFO\nEND\n");
  expect_lines(*engine, {"OK", IDENTITY, "ERROR unsupported size",
                         "ERROR unsupported rule", "ERROR invalid move",
                         "MESSAGE INFO MAX_HASH_SIZE *", "MESSAGE INFO MAX_THREAD_NUM 256"});
  EXPECT_EQ(engine->wait_exit(TIMEOUT_MS).value_or(-1), 0);
  EXPECT_FALSE(engine->read_line(100).has_value()) << "output after END";
}

TEST(ProtocolLifetime, EndIgnoresTheRestOfTheInput) {
  auto engine = start_engine();
  engine->send_raw("END\nABOUT\n");
  EXPECT_EQ(engine->wait_exit(TIMEOUT_MS).value_or(-1), 0);
  EXPECT_FALSE(engine->read_line(100).has_value());
}

// The end of input behaves as END, wherever it falls: between commands, or
// where a command still expects a word.
TEST(ProtocolLifetime, EndOfInputExitsCleanly) {
  for (const char* input : {"", "ABOUT\n", "TURN", "START", "INFO", "INFO TIME_LEFT",
                            "YXBOARD 1,1 2,2", "SWAP2BOARD 1,1"}) {
    SCOPED_TRACE(std::string("input: ") + input);
    auto engine = start_engine();
    engine->send_raw(input);
    engine->close_stdin();
    EXPECT_EQ(engine->wait_exit(SLOW_MS).value_or(-1), 0);
  }
}

#ifdef __linux__
// The engine's own threads: the protocol thread plus one per search thread.
TEST(ProtocolThreads, ThreadNumRebuildsThePool) {
  if (!native_engine()) GTEST_SKIP() << "counts the threads of a native engine process";
  auto engine = start_engine();
  auto threads_after = [&](const std::string& command, const std::vector<std::string>& replies) {
    engine->send(command);
    expect_lines(*engine, replies);
    expect_nothing_more(*engine);
    return proc_status(engine->pid(), "Threads");
  };
  EXPECT_EQ(threads_after("ABOUT", {IDENTITY}), 2);
  EXPECT_EQ(threads_after("INFO THREAD_NUM 3", {}), 4);
  EXPECT_EQ(threads_after("INFO THREAD_NUM 0", {"ERROR *"}), 4);
  EXPECT_EQ(threads_after("INFO THREAD_NUM 300", {"ERROR *"}), 4);
  EXPECT_EQ(threads_after("INFO THREAD_NUM 1", {}), 2);
  end_engine(*engine);
}
#endif

// The most threads YXSHOWINFO announces is exactly the most INFO THREAD_NUM
// accepts: a board program offers no more than it is told.
TEST(ProtocolThreads, AnnouncedMaximumIsTheAcceptedOne) {
  auto engine = start_engine();
  engine->send("YXSHOWINFO");
  expect_lines(*engine, {"MESSAGE INFO MAX_HASH_SIZE 24"});
  const std::string line = engine->read_line(TIMEOUT_MS).value_or("");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(MESSAGE INFO MAX_THREAD_NUM (\d+))"))) << line;
  const int most = std::stoi(m[1]);
  engine->send("INFO THREAD_NUM " + std::to_string(most));
  expect_nothing_more(*engine);
  engine->send("INFO THREAD_NUM " + std::to_string(most + 1));
  expect_lines(*engine, {"ERROR thread number must be between 1 and " + std::to_string(most)});
  expect_nothing_more(*engine);
  end_engine(*engine);
}

#ifdef __linux__
TEST(ProtocolThreads, Swap2OpeningOnEmptyList) {
  auto engine = start_engine();
  engine->send("SWAP2BOARD");
  engine->send("DONE");
  EXPECT_EQ(engine->read_line(SLOW_MS).value_or("<no reply>"), "7,7 6,8 9,5");
  expect_nothing_more(*engine);
  if (native_engine()) {
    EXPECT_EQ(proc_status(engine->pid(), "Threads"), 15);
  }
  end_engine(*engine);
}

// --- Needs the transposition table ----------------------------------------

TEST(ProtocolHash, HashSizeResizesTheTable) {
  if (!native_engine()) GTEST_SKIP() << "reads the memory map of a native engine process";
  auto engine = start_engine();
  expect_nothing_more(*engine);
  EXPECT_GE(largest_mapping_mib(engine->pid()), 128);
  engine->send("INFO HASH_SIZE 1000");  // below 1 MiB: ignored
  expect_nothing_more(*engine);
  EXPECT_LT(largest_mapping_mib(engine->pid()), 512);
  engine->send("INFO HASH_SIZE 524288");
  expect_nothing_more(*engine);
  long mib = largest_mapping_mib(engine->pid());
  EXPECT_GE(mib, 512);
  EXPECT_LT(mib, 1024);
  end_engine(*engine);
}

TEST(ProtocolHash, Swap2TakesAGigabyteTable) {
  if (!native_engine()) GTEST_SKIP() << "reads the memory map of a native engine process";
  auto engine = start_engine();
  expect_nothing_more(*engine);
  EXPECT_GE(largest_mapping_mib(engine->pid()), 128);
  engine->send("SWAP2BOARD DONE");
  EXPECT_EQ(engine->read_line(SLOW_MS).value_or("<no reply>"), "7,7 6,8 9,5");
  expect_nothing_more(*engine);
  EXPECT_GE(largest_mapping_mib(engine->pid()), 1024);
  end_engine(*engine);
}
#endif

// --- Needs the board --------------------------------------------------------

struct BoardCase {
  const char* name;
  std::string input;
  std::vector<std::string> expected;
  int stones;  // left on the board afterwards
};

void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

const std::vector<BoardCase>& board_cases() {
  static const std::vector<BoardCase> table = {
      {"ListWithOwnerFields", "YXBOARD 10,10,1 11,11,2 DONE\n", {}, 2},
      {"ListWithoutOwnerFields", "yxboard 10,10 11,11 12,12 done\n", {}, 3},
      {"ListReplacesThePosition", "YXBOARD 1,1 2,2 DONE\nYXBOARD 5,5 DONE\n", {}, 1},
      // The rest of the list is then read as words and ignored; nothing is
      // thought even under BOARD.
      {"ListStopsAtInvalidPair", "YXBOARD 10,10,1 30,1,2 11,11,1 DONE\n",
       {"ERROR invalid move"}, 1},
      {"BoardStopsAtInvalidPair", "BOARD 10,10,1 30,1,2 11,11,1 DONE\n",
       {"ERROR invalid move"}, 1},
      {"ListStopsAtMalformedWord", "YXBOARD 7,7 8;x 9,9 DONE\n", {"ERROR invalid move"}, 1},
      {"ListRefusesFourFields", "YXBOARD 7,7 8,8,1,1 DONE\n", {"ERROR invalid move"}, 1},
      {"ListRefusesOccupiedCell", "YXBOARD 7,7 8,8 7,7 9,9 DONE\n", {"ERROR invalid move"}, 2},
      {"TurnRefusesOccupiedCell", "YXBOARD 7,7 DONE\nTURN 7,7\n", {"ERROR invalid move"}, 1},
      // TAKEBACK takes back the last stone; the coordinates after it are no
      // command.
      {"TakebackIgnoresCoordinates", "YXBOARD 3,3 4,4 DONE\nTAKEBACK 7,7\n", {"OK"}, 1},
      {"StartClearsThePosition", "YXBOARD 7,7 DONE\nSTART 20\n", {"OK"}, 0},
      // Refused sizes keep the position and the size: 15,0 stays off the board.
      {"RefusedSizesKeepThePosition",
       "START 15\nYXBOARD 7,7 DONE\nSTART 21\nSTART 4\nRECTSTART 4,10\nRECTSTART 10\nTURN 15,0\n",
       {"OK", "ERROR unsupported size", "ERROR unsupported size", "ERROR unsupported size",
        "ERROR unsupported size", "ERROR invalid move"},
       1},
      // Coordinates run over 0..width-1 for x and 0..height-1 for y.
      {"Edges15", "START 15\nYXBOARD 0,0 14,14 14,0 0,14 DONE\n", {"OK"}, 4},
      {"OffBoard15", "START 15\nYXBOARD 7,7 15,0 DONE\nTURN 15,3\nTURN 3,15\nTURN -1,3\n",
       {"OK", "ERROR invalid move", "ERROR invalid move", "ERROR invalid move", "ERROR invalid move"},
       1},
      {"EdgesRectangle", "RECTSTART 8,12\nYXBOARD 7,11 0,11 7,0 DONE\nTURN 8,0\nTURN 0,12\n",
       {"OK", "ERROR invalid move", "ERROR invalid move"}, 3},
      {"OffBoardRectangle", "RECTSTART 12,8\nBOARD 11,7,1 0,11,2 5,5,1 DONE\n",
       {"OK", "ERROR invalid move"}, 1},
      {"Edges5", "START 5\nYXBOARD 4,4 0,0 DONE\nTURN 5,0\n", {"OK", "ERROR invalid move"}, 2},
      // START with the size in force clears the position too.
      {"StartAgainClearsThePosition", "START 15\nYXBOARD 7,7 DONE\nSTART 15\n", {"OK", "OK"}, 0},
      {"RestartClearsThePosition", "YXBOARD 7,7 DONE\nRESTART\n", {"OK"}, 0},
      {"SameThreadNumKeepsThePosition", "YXBOARD 7,7 DONE\nINFO THREAD_NUM 1\n", {}, 1},
      {"NewThreadNumClearsThePosition", "YXBOARD 7,7 DONE\nINFO THREAD_NUM 2\n", {}, 0},
      {"RefusedThreadNumKeepsThePosition", "YXBOARD 7,7 DONE\nINFO THREAD_NUM 0\n",
       {"ERROR *"}, 1},
      {"HashClearKeepsThePosition", "YXBOARD 7,7 8,8 DONE\nYXHASHCLEAR\n", {}, 2},
      {"Swap2OpeningStones", "SWAP2BOARD DONE\n", {"7,7 6,8 9,5"}, 3},
      // Other boards: the same shape around their own middle cell, at half
      // scale where it would not fit.
      {"Swap2OpeningStones15", "START 15\nSWAP2BOARD DONE\n", {"OK", "4,4 3,5 6,2"}, 3},
      {"Swap2OpeningStones5", "START 5\nSWAP2BOARD DONE\n", {"OK", "1,1 0,1 2,0"}, 3},
      {"Swap2OpeningStonesRectangle", "RECTSTART 6,20\nSWAP2BOARD DONE\n", {"OK", "2,9 1,9 3,8"},
       3},
      // Exact five is in force after SWAP2BOARD; going back to freestyle
      // rebuilds the boards and keeps the stones.
      {"RuleChangeKeepsThePosition", "SWAP2BOARD DONE\nINFO RULE 0\nYXSHOWFORBID\n",
       {"7,7 6,8 9,5"}, 3},
  };
  return table;
}

class ProtocolBoard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(ProtocolBoard, KeepsTheGame) {
  const BoardCase& c = GetParam();
  auto engine = start_engine();
  ASSERT_TRUE(engine->send_raw(c.input));
  expect_lines(*engine, c.expected, SLOW_MS);
  expect_nothing_more(*engine);
  EXPECT_EQ(count_stones_by_takeback(*engine), c.stones);
  end_engine(*engine);
}

INSTANTIATE_TEST_SUITE_P(Table, ProtocolBoard, ::testing::ValuesIn(board_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Rules ------------------------------------------------------------------

// The rule in force decides what a row of six is: a win under freestyle,
// nothing under exactly five (a foul for black under renju). Black, to move, can fill xxx.xx on row 5 into
// six; white has a four on row 10 (blocked at 10,9) that completes at 10,14.
// Under freestyle black plays the six; under exactly five it has no four and
// must block. Each way of putting a rule in force is one row: its commands,
// then the position.
struct RuleCase {
  const char* name;
  std::vector<std::string> setup;  // their answers are read and dropped
  std::string reply;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Black has an open four and white, to move, is lost: the engine swaps at
// once, and exactly five stays in force.
const std::string SWAP2_TO_EXACT_FIVE = "SWAP2BOARD 9,5 0,0 9,6 0,19 9,7 19,0 9,8 DONE";

const std::vector<RuleCase>& rule_cases() {
  static const std::vector<RuleCase> table = {
      {"FreestyleByDefault", {}, "5,5"},
      {"ExactFiveAfterSwap2Board", {SWAP2_TO_EXACT_FIVE}, "10,14"},
      {"FreestyleAgainAfterInfoRule0", {SWAP2_TO_EXACT_FIVE, "INFO RULE 0"}, "5,5"},
      {"ExactFiveByInfoRule1", {"INFO RULE 1"}, "10,14"},
      // Under renju black's six is an overline, a foul: black blocks too.
      {"RenjuByInfoRule4", {"INFO RULE 4"}, "10,14"},
      {"FreestyleAgainAfterInfoRule1", {"INFO RULE 1", "INFO RULE 0"}, "5,5"},
      {"FreestyleAgainAfterInfoRule6", {"INFO RULE 6", "INFO RULE 5"}, "5,5"},
      {"RefusedRuleKeepsExactFive", {"INFO RULE 1", "INFO RULE 3"}, "10,14"},
      {"RefusedRuleKeepsFreestyle", {"INFO RULE 9"}, "5,5"},
  };
  return table;
}

class ProtocolRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ProtocolRule, SixInARowWinsOnlyUnderFreestyle) {
  const RuleCase& c = GetParam();
  auto engine = start_engine();
  for (const std::string& command : c.setup) ASSERT_TRUE(engine->send(command));
  // Drops whatever the setup printed: ABOUT is answered after it.
  ASSERT_TRUE(engine->send("ABOUT"));
  while (auto line = engine->read_line(SLOW_MS))
    if (*line == IDENTITY) break;
  engine->send("BOARD 5,2 10,10 5,3 10,11 5,4 10,12 5,6 10,13 5,7 19,19 10,9 0,19 DONE");
  EXPECT_EQ(read_reply(*engine, SLOW_MS).value_or("<no reply>"), c.reply);
  end_engine(*engine);
}

INSTANTIATE_TEST_SUITE_P(Table, ProtocolRule, ::testing::ValuesIn(rule_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Needs the search -------------------------------------------------------

TEST(ProtocolSearch, BeginOnEmptyBoardPlaysTheCentre) {
  const std::pair<const char*, const char*> cases[] = {
      {"START 20", "10,10"}, {"START 15", "7,7"}, {"START 5", "2,2"}, {"RECTSTART 8,13", "4,6"}};
  for (auto [start, centre] : cases) {
    SCOPED_TRACE(start);
    auto engine = start_engine();
    engine->send(start);
    expect_lines(*engine, {"OK"});
    engine->send("BEGIN");
    EXPECT_EQ(read_reply(*engine, TIMEOUT_MS).value_or("<no reply>"), centre);
    expect_nothing_more(*engine);
    EXPECT_EQ(count_stones_by_takeback(*engine), 1);
    end_engine(*engine);
  }
}

TEST(ProtocolSearch, TurnIsAnsweredAndBothMovesArePlayed) {
  auto engine = start_engine();
  engine->send("INFO TIMEOUT_TURN 300");
  engine->send("TURN 9,9");
  auto move = read_reply(*engine, TIMEOUT_MS * 2);
  ASSERT_TRUE(move.has_value());
  EXPECT_TRUE(is_move_line(*move)) << *move;
  EXPECT_NE(*move, "9,9");
  expect_nothing_more(*engine);
  EXPECT_EQ(count_stones_by_takeback(*engine), 2);
  end_engine(*engine);
}

// BOARD thinks after DONE; YXBOARD with the same list does not.
TEST(ProtocolSearch, BoardThinksYxBoardDoesNot) {
  auto engine = start_engine();
  engine->send("INFO TIMEOUT_TURN 300");
  engine->send("BOARD 10,10,1 11,11,2 DONE");
  auto move = read_reply(*engine, TIMEOUT_MS * 2);
  ASSERT_TRUE(move.has_value());
  EXPECT_TRUE(is_move_line(*move)) << *move;
  EXPECT_NE(*move, "10,10");
  EXPECT_NE(*move, "11,11");
  expect_nothing_more(*engine);

  engine->send("YXBOARD 10,10,1 11,11,2 DONE");
  expect_nothing_more(*engine);
  EXPECT_EQ(count_stones_by_takeback(*engine), 2);
  end_engine(*engine);
}

// A command that arrives while the engine thinks stops it: the move comes
// first, then the command is handled. END and the end of input alike.
TEST(ProtocolSearch, EndWhileThinkingAnswersFirst) {
  for (bool by_eof : {false, true}) {
    SCOPED_TRACE(by_eof ? "end of input" : "END");
    auto engine = start_engine();
    engine->send("INFO TIMEOUT_TURN 100000");
    engine->send("INFO TIME_LEFT 10000000");
    engine->send("YXBOARD 9,9 10,10 9,10 DONE");
    engine->send("BEGIN");
    if (by_eof)
      engine->close_stdin();
    else
      engine->send("END");
    auto move = read_reply(*engine, TIMEOUT_MS);
    ASSERT_TRUE(move.has_value());
    EXPECT_TRUE(is_move_line(*move)) << *move;
    EXPECT_EQ(engine->wait_exit(TIMEOUT_MS).value_or(-1), 0);
  }
}

}  // namespace
