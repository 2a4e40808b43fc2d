// Robustness end to end: input that can be wrong gets a clear answer and
// leaves the engine's position and settings as they were; input the engine
// cannot serve (a table no memory holds) ends it cleanly with status 1; and
// positions at the edge of the board's capacity are still answered.
//
// The position is proven unchanged by the engine itself: both stones of the
// fixture refuse a TURN onto them, and take-backs count exactly two.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e_common.h"
#include "engine_process.h"

namespace {

constexpr int TIMEOUT_MS = 5000;

std::string operator""_bytes(const char* s, size_t n) { return std::string(s, n); }

// Everything sent so far has been answered by the lines already read.
// The next line that is not a MESSAGE line.
std::string read_reply(EngineProcess& engine, int timeout_ms) {
  while (auto line = engine.read_line(timeout_ms))
    if (line->rfind("MESSAGE", 0) != 0) return *line;
  return "<no reply>";
}

// --- Refused input keeps the position -------------------------------------

const std::string FIXTURE = "YXBOARD 7,7 8,8 DONE\n";

// Exactly the fixture's two stones are on the engine's board. Empties it.
void expect_fixture_position(EngineProcess& engine) {
  engine.send_raw("TURN 7,7\nTURN 8,8\nTAKEBACK\nTAKEBACK\nTAKEBACK\n");
  expect_lines(engine, {"ERROR invalid move", "ERROR invalid move", "OK", "OK", "ERROR *"});
}

struct BadInput {
  const char* name;
  std::string input;
  std::vector<std::string> expected;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

const std::string LONG_WORD(5000, 'W');
const std::string LONG_DIGITS(5000, '7');

const std::vector<BadInput>& bad_inputs() {
  static const std::vector<BadInput> table = {
      // Numbers that would wrap round to a board cell in 32 or 64 bits.
      {"CoordinatesOutOfRange",
       "TURN 20,0\nTURN 0,20\nTURN -1,5\nTURN 5,-1\nTURN 4294967303,7\nTURN 7,4294967303\n"
       "TURN 18446744073709551623,7\nTURN 99999999999999999999999999,1\n",
       {"ERROR invalid move", "ERROR invalid move", "ERROR invalid move", "ERROR invalid move",
        "ERROR invalid move", "ERROR invalid move", "ERROR invalid move", "ERROR invalid move"}},
      {"CoordinatesMalformed",
       "TURN 7\nTURN 7,\nTURN ,7\nTURN 7,,7\nTURN x,y\nTURN 7,7,1\nTURN 7.5,3\nTURN 0x7,7\n"
       "TURN -,5\n",
       {"ERROR invalid move", "ERROR invalid move", "ERROR invalid move", "ERROR invalid move",
        "ERROR invalid move", "ERROR invalid move", "ERROR invalid move", "ERROR invalid move",
        "ERROR invalid move"}},
      {"OccupiedCells", "TURN 8,8\nturn 7,7\n", {"ERROR invalid move", "ERROR invalid move"}},
      {"ThreadCountsBelowOneOrWrapping",
       "INFO THREAD_NUM 0\nINFO THREAD_NUM -1\nINFO THREAD_NUM -2147483648\n"
       "INFO THREAD_NUM -2147483649\nINFO THREAD_NUM 4294967297\nINFO THREAD_NUM x\n",
       {"ERROR *", "ERROR *", "ERROR *", "ERROR *", "ERROR *", "ERROR *"}},
      // A 32-bit rule of 2^32 would be 0; a board size of 2^32 + 20 would be 20.
      {"HugeAndNegativeInfoValues",
       "INFO HASH_SIZE -1\nINFO HASH_SIZE 18446744073709551616\nINFO RULE 4294967296\n"
       "INFO RULE -1\nINFO TIMEOUT_TURN 9223372036854775808\n"
       "INFO TIME_LEFT -9223372036854775809\nINFO TIMEOUT_MATCH 1e9\n"
       "START 4294967316\nSTART -20\n",
       {"ERROR *", "ERROR *", "ERROR *", "ERROR unsupported rule", "ERROR *",
        "ERROR *", "ERROR *", "ERROR unsupported size", "ERROR unsupported size"}},
      {"ExtremeTimesAreTaken",
       "INFO TIMEOUT_TURN -9223372036854775808\nINFO TIME_LEFT 9223372036854775807\n"
       "INFO TIMEOUT_MATCH -1\nINFO TIME_LEFT -9223372036854775808\nINFO HASH_SIZE 0\n",
       {}},
      // Words of thousands of characters: as a command, an INFO key (unknown,
      // so ignored), a coordinate, a number; and a megabyte without a blank.
      {"LongWords",
       LONG_WORD + "\nINFO " + LONG_WORD + "\nTURN " + LONG_WORD + "\nTURN 7," + LONG_DIGITS +
           "\nINFO THREAD_NUM " + LONG_DIGITS + "\nINFO TIMEOUT_TURN -" + LONG_DIGITS + "\n" +
           std::string(1 << 20, 'x') + "\n",
       {"ERROR invalid move", "ERROR invalid move", "ERROR *", "ERROR *"}},
      // Bytes that are no text: NUL inside and between words, invalid UTF-8
      // (a lone continuation byte, a truncated sequence, 0xFF).
      {"NulBytesAndInvalidUtf8",
       "\0\0\0\nTURN 9\0,9\nTURN 9,\0\nT\0URN 9,9\n\xff\xfe\x80\n\xc3\nTURN \xc3\xa9,9\n"
       "INFO THREAD_NUM 2\xff\nRESTART\xc3\n"_bytes,
       {"ERROR invalid move", "ERROR invalid move", "ERROR invalid move", "ERROR *"}},
      // A missing value: the next word is taken for it and refused, the
      // words after it are no command.
      {"InfoValueMissing", "INFO THREAD_NUM\nINFO RULE 0\nINFO HASH_SIZE\nSTART 20\n",
       {"ERROR *", "ERROR *"}},
  };
  return table;
}

class BadInputKeepsThePosition : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputKeepsThePosition, AnswersAndChangesNothing) {
  const BadInput& c = GetParam();
  auto engine = start_engine();
  ASSERT_TRUE(engine->send_raw(FIXTURE));
  ASSERT_TRUE(engine->send_raw(c.input));
  expect_lines(*engine, c.expected);
  expect_nothing_more(*engine);
  expect_fixture_position(*engine);

  // The engine still plays, with the settings it had: one thread, freestyle.
  engine->send_raw(FIXTURE + "INFO TIMEOUT_TURN 200\nINFO TIME_LEFT 100000000\nBEGIN\n");
  std::string move = read_reply(*engine, TIMEOUT_MS * 2);
  EXPECT_TRUE(move != "7,7" && move != "8,8" && move.find(',') != std::string::npos) << move;
  expect_nothing_more(*engine);
  end_engine(*engine);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputKeepsThePosition, ::testing::ValuesIn(bad_inputs()),
                         [](const auto& info) { return std::string(info.param.name); });

// A board list stops at its first bad word and keeps the stones before it;
// the rest is read as command words and ignored.
TEST(BadInput, BoardListsStopAtTheFirstBadWord) {
  const std::vector<std::string> bad_words = {
      "20,1", "1,-1", "4294967297,1", "1\0,1"_bytes, "\xff,\xfe", LONG_WORD, "7,7", "1,1,1,1",
      "1,1,"};
  auto engine = start_engine();
  for (const std::string& word : bad_words) {
    SCOPED_TRACE("bad word of " + std::to_string(word.size()) + " bytes");
    engine->send_raw("YXBOARD 7,7 8,8 " + word + " 9,9 DONE\n");
    expect_lines(*engine, {"ERROR invalid move"});
    expect_nothing_more(*engine);
    expect_fixture_position(*engine);
  }
  end_engine(*engine);
}

TEST(BadInput, TakebackOnEmptyBoardKeepsItPlayable) {
  auto engine = start_engine();
  engine->send_raw("TAKEBACK\nTAKEBACK 1,1\nYXBOARD DONE\nTAKEBACK\n");
  expect_lines(*engine, {"ERROR *", "ERROR *", "ERROR *"});
  engine->send("BEGIN");
  EXPECT_EQ(read_reply(*engine, TIMEOUT_MS), "10,10");
  engine->send_raw("TAKEBACK\nTAKEBACK\n");
  expect_lines(*engine, {"OK", "ERROR *"});
  end_engine(*engine);
}

// --- Truncated input -------------------------------------------------------

// Input that ends inside a command ends the engine as END does; what was
// complete is answered, the fragment is not acted on.
TEST(BadInput, TruncatedInputEndsCleanly) {
  const struct {
    std::string input;
    std::vector<std::string> expected;
  } cases[] = {
      {"TU", {}},
      {"TURN 9,", {"ERROR invalid move"}},
      {"START 2", {"ERROR unsupported size"}},
      {"INFO HASH_SIZE", {}},
      {"INFO THREAD_NUM 1", {}},
      // An unfinished list is not thought about.
      {"BOARD 1,1 2,2", {}},
      {"BOARD 1,1 2,2 DON", {"ERROR invalid move"}},
      {"ABOUT\nYXBOARD 3,3", {IDENTITY}},
      {"ABOUT\nYXBOARD 3,3\n\0"_bytes, {IDENTITY, "ERROR invalid move"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    auto engine = start_engine();
    engine->send_raw(c.input);
    engine->close_stdin();
    expect_lines(*engine, c.expected);
    EXPECT_EQ(engine->wait_exit(TIMEOUT_MS).value_or(-1), 0);
    EXPECT_FALSE(engine->read_line(200).has_value()) << "output after the end of input";
  }
}

// --- A table no memory can hold ------------------------------------------

// HASH_SIZE is in KiB. A size beyond the machine's memory, up to sizes whose
// byte count does not fit 64 bits (2^44 MiB is 2^64 bytes, which must not
// wrap round to nothing, nor 2^44 + 128 MiB to 128 MiB), gets the largest
// table: the one YXSHOWINFO announces, at least. The engine goes on.
TEST(HashSize, BeyondTheMachineGetsTheLargestTable) {
  auto engine = start_engine();
  engine->send("YXSHOWINFO");
  auto line = engine->read_line(TIMEOUT_MS);
  ASSERT_TRUE(line.has_value());
  ASSERT_EQ(line->rfind("MESSAGE INFO MAX_HASH_SIZE ", 0), 0u) << *line;
  const int max_log2 = std::stoi(line->substr(27));
  expect_lines(*engine, {"MESSAGE INFO MAX_THREAD_NUM *"});
  for (const char* kib : {"18446744073709551615", "18014398509481984", "18014398509613056",
                          "9007199254740992"}) {
    SCOPED_TRACE(std::string("HASH_SIZE ") + kib);
    engine->send(std::string("INFO HASH_SIZE ") + kib);
    expect_nothing_more(*engine);
#ifdef __linux__
    if (native_engine()) {
      EXPECT_GE(largest_mapping_mib(engine->pid()), 1L << (max_log2 - 10));
    }
#endif
  }
  engine->send_raw(FIXTURE);
  expect_fixture_position(*engine);
  end_engine(*engine);
}

// A table the machine could hold that the process still cannot get (here an
// address-space limit, the shell's ulimit -v in KiB, of 1 GiB, far below
// the machine's memory) ends the process: the message, then status 1.
TEST(HashSize, AFailedAllocationEndsTheProcess) {
  if (!native_engine()) GTEST_SKIP() << "limits the address space of a native engine process";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized engine reserves far more address space than the limit";
#endif
  EngineProcess engine({"/bin/sh", "-c", "ulimit -v 1048576 && exec \"$0\"", ENGINE_PATH});
  EXPECT_EQ(engine.read_line(TIMEOUT_MS).value_or("<no line>"), GREETING);
  engine.send("YXSHOWINFO");
  auto line = engine.read_line(TIMEOUT_MS);
  ASSERT_TRUE(line.has_value());
  const int max_log2 = std::stoi(line->substr(27));
  if (max_log2 < 21) GTEST_SKIP() << "the machine holds less than 2 GiB of table";
  engine.read_line(TIMEOUT_MS);
  engine.send("INFO HASH_SIZE 2097152");
  EXPECT_EQ(engine.read_line(TIMEOUT_MS).value_or("<no line>"),
            "MESSAGE failed to allocate 2048mb for transposition table");
  EXPECT_EQ(engine.wait_exit(TIMEOUT_MS).value_or(-1), 1);
  EXPECT_FALSE(engine.read_line(200).has_value()) << "output after the failure";
}

// Memory running out while the pattern tables are built at start-up: one
// MESSAGE line and status 1, as for the hash table, never an abort. The
// engine starts under an address-space limit (the shell's ulimit -v, in KiB)
// of 64 MiB, well below the tables' 200 MB and above what it needs before.
TEST(StartUp, NoMemoryForThePatternTablesEndsTheProcess) {
  if (!native_engine()) GTEST_SKIP() << "limits the address space of a native engine process";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitized engine reserves far more address space than the limit";
#endif
  EngineProcess engine({"/bin/sh", "-c", "ulimit -v 65536 && exec \"$0\"", ENGINE_PATH});
  EXPECT_EQ(engine.read_line(TIMEOUT_MS).value_or("<no line>"),
            "MESSAGE failed to allocate memory for pattern tables");
  EXPECT_EQ(engine.wait_exit(TIMEOUT_MS).value_or(-1), 1);
  EXPECT_FALSE(engine.read_line(200).has_value()) << "output after the failure";
}

// --- The board's capacity ----------------------------------------------------

// A position without a five that fills the board but for the given cells:
// colours ((x / 2) + y) mod 2 make no line longer than two, 200 cells each.
// As a board list, black (the first colour of a list) and white in turn; the
// cells left empty must leave black as many stones as white, or one more.
std::string nearly_full_board(const std::vector<int>& empty) {
  std::vector<int> by_colour[2];
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 20; ++y) {
      bool skip = false;
      for (int c : empty) skip |= c == x * 20 + y;
      if (!skip) by_colour[(x / 2 + y) % 2].push_back(x * 20 + y);
    }
  const size_t black = by_colour[0].size(), white = by_colour[1].size();
  if (black != white && black != white + 1) return "";
  std::string list = "BOARD\n";
  for (size_t i = 0; i < black + white; ++i) {
    int c = by_colour[i % 2][i / 2];
    list += std::to_string(c / 20) + "," + std::to_string(c % 20) + "\n";
  }
  return list + "DONE\n";
}

int cell(int x, int y) { return x * 20 + y; }

// With a handful of empty cells left the search runs out of board long before
// it runs out of depth or time; with none left there is nothing to play.
TEST(Capacity, NearlyFullBoardsAreAnswered) {
  const std::vector<int> cases[] = {
      {cell(0, 1)},                                           // 399 stones
      {cell(0, 0), cell(0, 1)},                               // 398
      {cell(5, 5), cell(5, 6), cell(12, 3), cell(12, 4)},     // 396
  };
  auto engine = start_engine();
  engine->send_raw("INFO TIMEOUT_TURN 500\nINFO TIME_LEFT 100000000\n");
  for (const std::vector<int>& empty : cases) {
    SCOPED_TRACE(std::to_string(400 - empty.size()) + " stones");
    const std::string list = nearly_full_board(empty);
    ASSERT_FALSE(list.empty()) << "unbalanced colours";
    engine->send_raw(list);
    std::string reply = read_reply(*engine, TIMEOUT_MS * 2);
    bool legal = false;
    for (int c : empty) legal |= reply == std::to_string(c / 20) + "," + std::to_string(c % 20);
    EXPECT_TRUE(legal) << reply;
    expect_nothing_more(*engine);
  }
  // A full board: no move is legal; the reply is a single error line.
  engine->send_raw(nearly_full_board({}));
  EXPECT_EQ(read_reply(*engine, TIMEOUT_MS * 2).substr(0, 6), "ERROR ");
  expect_nothing_more(*engine);
  engine->send_raw("TURN 0,0\n");
  expect_lines(*engine, {"ERROR invalid move"});
  end_engine(*engine);
}

// A position the manager's side reached by missing a five: white made two
// fours at once, black blocked one, white played elsewhere. The engine must
// block the four still standing, whichever of the two was blocked, and never
// answer that it has no legal move.
TEST(Capacity, FourLeftStandingAfterADoubleFourIsBlocked) {
  const std::string stones =
      "15,0 5,5 15,3 5,6 18,15 5,7 12,18 1,9 17,7 2,9 0,17 4,9 19,19 5,9 ";
  const struct {
    const char* block;
    const char* reply;
  } cases[] = {{"5,8", "3,9"}, {"3,9", "5,8"}};
  auto engine = start_engine();
  engine->send("INFO TIMEOUT_TURN 300");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("blocked at ") + c.block);
    engine->send("BOARD " + stones + c.block + " 16,16 DONE");
    EXPECT_EQ(read_reply(*engine, TIMEOUT_MS * 2), c.reply);
    expect_nothing_more(*engine);
  }
  end_engine(*engine);
}

// Time values at the ends of their range still give a move within the floor
// of the budget, not a search that never ends or ends before it starts.
TEST(Capacity, ExtremeTimesStillGiveAMove) {
  const char* settings[] = {
      "INFO TIMEOUT_TURN -9223372036854775808\nINFO TIME_LEFT 9223372036854775807\n",
      "INFO TIMEOUT_TURN 9223372036854775807\nINFO TIME_LEFT -9223372036854775808\n",
      "INFO TIMEOUT_TURN 0\nINFO TIME_LEFT 0\n",
  };
  auto engine = start_engine();
  for (const char* s : settings) {
    SCOPED_TRACE(s);
    engine->send_raw(std::string(s) + "BOARD 9,9 10,11 11,9 12,12 DONE\n");
    std::string reply = read_reply(*engine, TIMEOUT_MS);
    EXPECT_NE(reply.find(','), std::string::npos) << reply;
    expect_nothing_more(*engine);
  }
  end_engine(*engine);
}

}  // namespace
