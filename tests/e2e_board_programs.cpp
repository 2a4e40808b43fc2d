// End-to-end tests of what board programs send beyond a manager's game:
// owner fields that break the order of play, their INFO keys, and the hash
// table saved to and loaded from files.
//
// As elsewhere, silence is proven by the identity line coming next after
// ABOUT.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_common.h"
#include "engine_process.h"

namespace {

constexpr int TIMEOUT_MS = 10000;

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
// engine), 2 the other. The first lists below name their sides so that play
// order would give the stones other colours; the answer shows the colours
// given. Lists whose fields alternate are placed in play order.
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
      // Fields 3 (no side named) and no field at all follow play order:
      // black, to move, completes its four.
      {"fields 3 and none follow play order",
       "BOARD 5,5,2 5,4 5,6,3 12,12,1 5,7 13,13,3 5,8,2 14,14 DONE", {"5,9"}},
      // Fields that alternate change nothing, whatever the last one names:
      // white is to move in play order and completes its own four first
      // (black, to move, would complete its four at 5,9). Gomocup's fields
      // (1 the engine's stones) and fields by colour (1 black) alike.
      {"alternating fields, the last one the opponent's",
       "BOARD 5,5,2 10,10,1 5,6,2 10,11,1 5,7,2 10,12,1 5,8,2 10,13,1 10,9,2 5,4,1 0,0,2 DONE",
       {"10,14"}},
      {"alternating fields, the last one the engine's",
       "BOARD 5,5,1 10,10,2 5,6,1 10,11,2 5,7,1 10,12,2 5,8,1 10,13,2 10,9,1 5,4,2 0,0,1 DONE",
       {"10,14"}},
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

// --- INFO keys ------------------------------------------------------------------

struct Exchange {
  const char* name;
  std::string input;
  std::vector<std::string> expected;  // the complete output
};

void PrintTo(const Exchange& e, std::ostream* os) { *os << e.name; }

const std::vector<Exchange>& info_exchanges() {
  static const std::vector<Exchange> table = {
      {"KeysTaken",
       "INFO hash_size 2048\nINFO caution_factor 3\nINFO caution_factor 0\nINFO caution_factor 5\n"
       "info CAUTION_FACTOR 1\nINFO pondering 1\nINFO pondering 0\nINFO start_depth 4\n"
       "INFO start_depth 1\nINFO show_detail 3\nINFO show_detail 0\nINFO strength 50\n"
       "INFO strength 0\nINFO strength 100\n",
       {}},
      // Taken without an answer, their values with them.
      {"KeysIgnored",
       "INFO vcthread 1\nINFO nbestsym 1\nINFO usedatabase 0\nINFO database_readonly 1\n", {}},
      {"ValuesMalformedOrOutOfRange",
       "INFO caution_factor x\nINFO caution_factor 1.5\nINFO pondering 2\nINFO pondering -1\n"
       "INFO start_depth 0\nINFO start_depth 100\nINFO show_detail -1\nINFO show_detail 4294967296\n"
       "INFO strength 101\nINFO strength -1\nINFO strength 5.5\nINFO hash_size -1\n",
       {"ERROR invalid value for CAUTION_FACTOR", "ERROR invalid value for CAUTION_FACTOR",
        "ERROR invalid value for PONDERING", "ERROR invalid value for PONDERING",
        "ERROR invalid value for START_DEPTH", "ERROR invalid value for START_DEPTH",
        "ERROR invalid value for SHOW_DETAIL", "ERROR invalid value for SHOW_DETAIL",
        "ERROR invalid value for STRENGTH", "ERROR invalid value for STRENGTH",
        "ERROR invalid value for STRENGTH", "ERROR invalid value for HASH_SIZE"}},
      // A caution factor outside 0..5 is said and gives the default.
      {"CautionFactorOutOfRange", "INFO caution_factor 6\nINFO caution_factor -1\n",
       {"MESSAGE caution_factor 6 is not one of 0 to 5: the default 1 is used",
        "MESSAGE caution_factor -1 is not one of 0 to 5: the default 1 is used"}},
  };
  return table;
}

class InfoKeys : public ::testing::TestWithParam<Exchange> {};

TEST_P(InfoKeys, AnswerExactlyAndTheEngineStillPlays) {
  const Exchange& ex = GetParam();
  auto engine = start_engine();
  ASSERT_TRUE(engine->send_raw(ex.input));
  expect_lines(*engine, ex.expected);
  expect_nothing_more(*engine);
  engine->send("BEGIN");
  EXPECT_EQ(read_reply(*engine), "10,10");
  engine->send("INFO timeout_turn 300");
  engine->send("TURN 11,11");
  const std::string reply = read_reply(*engine);
  EXPECT_NE(reply.find(','), std::string::npos) << reply;
  end_engine(*engine);
}

INSTANTIATE_TEST_SUITE_P(Table, InfoKeys, ::testing::ValuesIn(info_exchanges()),
                         [](const auto& info) { return std::string(info.param.name); });

// The report line of an iteration: its depth and node count.
struct Report {
  int depth;
  long long nodes;
};

std::vector<Report> search_reports(EngineProcess& engine, const std::string& command) {
  static const std::regex form(R"(MESSAGE dep (\d+)-\d+ ev \S+ nd (\d+)([kmgt]?) .*)");
  engine.send(command);
  std::vector<Report> reports;
  while (auto line = engine.read_line(TIMEOUT_MS)) {
    std::smatch m;
    if (std::regex_match(*line, m, form)) {
      long long nodes = std::stoll(m[2]);
      for (char unit : std::string(m[3])) nodes *= unit == 'k' ? 1000 : 1000000;
      reports.push_back({std::stoi(m[1]), nodes});
    }
    if (line->rfind("MESSAGE", 0) != 0) break;
  }
  return reports;
}

// Five lone stones, far apart; black to move.
const std::string SPREAD = "YXBOARD 2,2 2,17 17,2 17,17 10,10 DONE";

// A search of depth 1 visits the root and a leaf per root move it tries, so
// its node count grows with the candidate area: each area holds more cells
// than the one before. (Not every cell of a wide area is tried: past a few
// moves, cells worth nothing are left out.) A factor out of range gives the
// default area.
TEST(InfoKeysAct, CautionFactorWidensTheCandidateArea) {
  auto engine = start_engine();
  engine->send("INFO max_depth 1");
  auto nodes_in_force = [&] {
    engine->send(SPREAD);
    engine->send("YXHASHCLEAR");
    auto reports = search_reports(*engine, "BEGIN");
    EXPECT_EQ(count_stones_by_takeback(*engine), 6);
    return reports.empty() ? -1 : reports.back().nodes;
  };
  long long previous = 0;
  for (int factor = 0; factor <= 5; ++factor) {
    SCOPED_TRACE("caution_factor " + std::to_string(factor));
    engine->send("INFO caution_factor " + std::to_string(factor));
    const long long nodes = nodes_in_force();
    EXPECT_GT(nodes, previous);
    previous = nodes;
    if (factor == 1) {
      // The default, as a fresh engine has it.
      auto fresh = start_engine();
      fresh->send("INFO max_depth 1");
      fresh->send(SPREAD);
      auto reports = search_reports(*fresh, "BEGIN");
      ASSERT_FALSE(reports.empty());
      EXPECT_EQ(nodes, reports.back().nodes);
      end_engine(*fresh);
    }
  }
  engine->send("INFO caution_factor 0");
  engine->send("INFO caution_factor 9");
  expect_lines(*engine, {"MESSAGE caution_factor 9 *"});
  const long long nodes_9 = nodes_in_force();
  engine->send("INFO caution_factor 1");
  EXPECT_EQ(nodes_9, nodes_in_force());
  end_engine(*engine);
}

// The first iteration has the depth asked for, cut to max_depth.
TEST(InfoKeysAct, StartDepthIsTheFirstIteration) {
  const struct {
    int start_depth, max_depth, first, last;
  } cases[] = {{5, 7, 5, 7}, {9, 6, 6, 6}, {1, 3, 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("start_depth " + std::to_string(c.start_depth));
    auto engine = start_engine();
    engine->send("YXSHOWINFO");
    expect_lines(*engine, {"MESSAGE INFO *", "MESSAGE INFO *"});
    engine->send("INFO start_depth " + std::to_string(c.start_depth));
    engine->send("INFO max_depth " + std::to_string(c.max_depth));
    engine->send("YXBOARD 9,9 9,10 10,10 8,8 11,9 10,11 DONE");
    auto reports = search_reports(*engine, "BEGIN");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().depth, c.first);
    EXPECT_EQ(reports.back().depth, c.last);
    end_engine(*engine);
  }
}

#ifdef __linux__
// The tests below read the hash table's size as the process's largest
// mapping; a sanitized engine maps shadow memory far larger than any table.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool TableIsTheLargestMapping = false;
#else
constexpr bool TableIsTheLargestMapping = true;
#endif

// YXSHOWINFO's MAX_HASH_SIZE n is the largest table in KiB as a power of two:
// HASH_SIZE 2^n is served in full, 2^(n + 1) is cut. Under max_memory the
// limit decides; without one three quarters of the machine's memory.
TEST(InfoKeysAct, MaxHashSizeIsTheLargestTable) {
  if (!TableIsTheLargestMapping) GTEST_SKIP() << "a sanitized engine maps shadow memory larger than its table";
  if (!native_engine()) GTEST_SKIP() << "reads the memory of a native engine process";
  auto engine = start_engine();
  auto max_log2 = [&] {
    engine->send("YXSHOWINFO");
    auto line = engine->read_line(TIMEOUT_MS);
    EXPECT_TRUE(line && line->rfind("MESSAGE INFO MAX_HASH_SIZE ", 0) == 0);
    engine->read_line(TIMEOUT_MS);
    return line ? std::stoi(line->substr(27)) : -1;
  };
  long long total_kib = 0;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key; meminfo >> key >> total_kib && key != "MemTotal:";) meminfo.ignore(1000, '\n');
  const int whole = max_log2();
  EXPECT_LE(1LL << whole, total_kib);
  EXPECT_GT(1LL << (whole + 2), total_kib);

  engine->send("INFO max_memory 1000000000");
  const int n = max_log2();
  EXPECT_GE(n, 19);
  EXPECT_LT(n, whole);
  engine->send("INFO HASH_SIZE " + std::to_string(1LL << n));
  expect_nothing_more(*engine);
  EXPECT_GE(largest_mapping_mib(engine->pid()), 1L << (n - 10));
  engine->send("INFO HASH_SIZE " + std::to_string(1LL << (n + 1)));
  expect_nothing_more(*engine);
  EXPECT_LT(largest_mapping_mib(engine->pid()), 1L << (n + 1 - 10));
  end_engine(*engine);
}

// hash_size is HASH_SIZE: the key is matched without regard to case.
TEST(InfoKeysAct, HashSizeResizesTheTable) {
  if (!native_engine()) GTEST_SKIP() << "reads the memory of a native engine process";
  if (!TableIsTheLargestMapping) GTEST_SKIP() << "a sanitized engine maps shadow memory larger than its table";
  auto engine = start_engine();
  engine->send("INFO hash_size 524288");
  expect_nothing_more(*engine);
  EXPECT_GE(largest_mapping_mib(engine->pid()), 512);
  engine->send("INFO hash_size 2048");
  expect_nothing_more(*engine);
  EXPECT_LT(largest_mapping_mib(engine->pid()), 128);
  end_engine(*engine);
}
#endif

// --- Hash files -------------------------------------------------------------------

namespace fs = std::filesystem;

// A directory of its own for the files of one test, with a blank in its name
// (the whole line is the path); removed afterwards.
class HashFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("kestrune e2e " + std::to_string(::getpid()) + " " +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    ASSERT_TRUE(fs::create_directories(dir));
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
};

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Whether text is the pattern, where each '*' stands for any text.
bool wildcard_match(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p, ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

const std::string POSITION = "YXBOARD 9,9 9,10 10,10 8,8 11,9 10,11 DONE";

// The node count of a search of depth 8 on POSITION, from a fresh history
// (RESTART keeps the table), and the move played taken back.
long long search_nodes(EngineProcess& engine) {
  engine.send("RESTART");
  expect_lines(engine, {"OK"});
  engine.send("INFO max_depth 8");
  engine.send(POSITION);
  auto reports = search_reports(engine, "BEGIN");
  return reports.empty() ? -1 : reports.back().nodes;
}

std::string hash_usage(EngineProcess& engine) {
  engine.send("YXSHOWHASHUSAGE");
  return engine.read_line(TIMEOUT_MS).value_or("<no line>");
}

// A table saved after a search and loaded by another engine is the same
// table: the same fill, and the same search on it visits exactly the nodes
// the first engine's does (far fewer than on an empty table). The file's
// table takes its own size (16 MiB here, against the default 128 MiB).
TEST_F(HashFiles, RoundTripReproducesTheSearch) {
  const std::string file = path("table one.hash");
  auto first = start_engine();
  // The smallest table, so that a short search fills a share of it that the
  // usage's one decimal shows, whatever the evaluation makes of the position.
  first->send("INFO hash_size 1024");
  EXPECT_EQ(hash_usage(*first), "MESSAGE hash usage 0.0% of 1024 KiB");
  const long long fresh_nodes = search_nodes(*first);
  const std::string usage = hash_usage(*first);
  EXPECT_NE(usage, "MESSAGE hash usage 0.0% of 1024 KiB");
  first->send("YXHASHDUMP");
  first->send(file);
  expect_lines(*first, {"MESSAGE hash table of 1024 KiB saved to " + file});
  const long long again_nodes = search_nodes(*first);
  EXPECT_LT(again_nodes, fresh_nodes);
  end_engine(*first);

  auto second = start_engine();
  // The path on the command's own line serves too.
  second->send("YXHASHLOAD " + file);
  expect_lines(*second, {"MESSAGE hash table of 1024 KiB loaded from " + file});
  EXPECT_EQ(hash_usage(*second), usage);
  EXPECT_EQ(search_nodes(*second), again_nodes);
  end_engine(*second);
}

// Each bad file is refused with a MESSAGE that says why, and the table stays
// exactly as it was: its fill, and the search on it, which visits the nodes
// it visits on the good file loaded by another engine.
TEST_F(HashFiles, BadFilesLeaveTheTableAsItWas) {
  const std::string good = path("good.hash");
  auto engine = start_engine();
  engine->send("INFO hash_size 16384");
  search_nodes(*engine);
  engine->send("YXHASHDUMP");
  engine->send(good);
  expect_lines(*engine, {"MESSAGE hash table of 16384 KiB saved to *"});
  const std::string usage = hash_usage(*engine);
  const std::string bytes = read_bytes(good);
  ASSERT_EQ(bytes.size(), 56u + (16u << 20));

  auto patched = [&](size_t at, char value) {
    std::string b = bytes;
    b[at] = value;
    return b;
  };
  const struct {
    const char* name;
    std::string content;  // empty: no such file
    const char* reason;
  } cases[] = {
      {"missing", "", "cannot read *"},
      {"empty", std::string(), "hash file * is truncated: no whole header"},
      {"header cut", bytes.substr(0, 40), "hash file * is truncated: no whole header"},
      {"table cut", bytes.substr(0, bytes.size() - 1000), "hash file * is truncated: the table is incomplete"},
      {"a byte more", bytes + "x", "hash file * is longer than its header says"},
      {"magic", patched(0, 'X'), "hash file * is not a Kestrune hash file"},
      {"version", patched(8, 2), "hash file * has format version 2, this engine reads 1"},
      {"entry layout", patched(12, 64), "hash file * has another entry layout"},
      {"not whole MiB", patched(24, 1), "hash file * holds 524289 clusters, not a whole number of MiB"},
      {"larger than allowed", patched(31, 1), "hash file * MiB, more than the * MiB this engine may take"},
      {"another rule", patched(32, 4), "hash file * was made for renju on 20x20, the game is freestyle on 20x20"},
      {"another board", patched(36, 15), "hash file * was made for freestyle on 15x20, the game is *"},
      {"an entry changed", patched(56 + 12345, char(bytes[56 + 12345] ^ 1)),
       "hash file * is damaged: its checksum does not match"},
      {"checksum changed", patched(48, char(bytes[48] ^ 1)), "hash file * is damaged: its checksum does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bad = path(std::string(c.name) + ".hash");
    if (std::string(c.name) != "missing") write_bytes(bad, c.content);
    engine->send("YXHASHLOAD");
    engine->send(bad);
    auto line = engine->read_line(TIMEOUT_MS);
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(wildcard_match("MESSAGE hash table not loaded, it is as it was: " + std::string(c.reason), *line))
        << *line;
    EXPECT_EQ(hash_usage(*engine), usage);
  }
  const long long nodes = search_nodes(*engine);
  end_engine(*engine);

  auto reference = start_engine();
  reference->send("YXHASHLOAD");
  reference->send(good);
  expect_lines(*reference, {"MESSAGE hash table of 16384 KiB loaded from *"});
  EXPECT_EQ(search_nodes(*reference), nodes);
  end_engine(*reference);
}

// A file that cannot be written is said and leaves nothing behind; a
// command without a path says so.
TEST_F(HashFiles, FailedDumpsAreSaid) {
  auto engine = start_engine();
  const std::string nowhere = path("no such dir") + "/x.hash";
  engine->send("YXHASHDUMP");
  engine->send(nowhere);
  expect_lines(*engine, {"MESSAGE hash table not saved: cannot write " + nowhere + ": *"});
  EXPECT_FALSE(fs::exists(nowhere));
  engine->send_raw("YXHASHDUMP\n\nyxhashload  \r\n   \r\n");
  expect_lines(*engine, {"MESSAGE YXHASHDUMP needs a file path on the next line",
                         "MESSAGE YXHASHLOAD needs a file path on the next line"});
  expect_nothing_more(*engine);
  end_engine(*engine);
}

}  // namespace
