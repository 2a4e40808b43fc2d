// End-to-end tests of the analysis that board programs read and ask for:
// the show_detail lines (REALTIME marks, INFO blocks), the balance and
// defence commands, and the strength handicap. Sessions are made exact by a
// fixed max_depth on one thread; node counts and times are checked by shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e_common.h"
#include "engine_process.h"

namespace {

constexpr int TIMEOUT_MS = 20000;

void send_all(EngineProcess& engine, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) ASSERT_TRUE(engine.send(l));
}

bool is_move(const std::string& line) { return std::regex_match(line, std::regex(R"(\d+,\d+)")); }

// The lines up to and including the reply (the first line that is a move,
// a pair of moves or an ERROR).
std::vector<std::string> read_until_reply(EngineProcess& engine, int timeout_ms = TIMEOUT_MS) {
  std::vector<std::string> lines;
  while (auto line = engine.read_line(timeout_ms)) {
    lines.push_back(*line);
    if (is_move(*line) || std::regex_match(*line, std::regex(R"(\d+,\d+ \d+,\d+)")) ||
        line->rfind("ERROR", 0) == 0)
      return lines;
  }
  ADD_FAILURE() << "no reply within the timeout";
  return lines;
}

// "x,y" of the protocol to the report's "j11" on a board `width` cells wide.
std::string coord(const std::string& xy, int width) {
  const int x = std::stoi(xy.substr(0, xy.find(','))), y = std::stoi(xy.substr(xy.find(',') + 1));
  return char('a' + y) + std::to_string(width - x);
}

int value_of(const std::string& ev) {
  if (ev[0] == '+' && ev[1] == 'v') return 32000 - std::stoi(ev.substr(2));
  if (ev[0] == '-' && ev[1] == 'v') return -32000 + std::stoi(ev.substr(2));
  return std::stoi(ev);
}

// One INFO block, read from lines[at...], its keys checked in order.
struct Block {
  int pv = 0, numpv = 0, depth = 0, seldepth = 0;
  std::string eval, winrate;
  std::vector<std::string> line;
};

Block parse_block(const std::vector<std::string>& lines, size_t& at) {
  static const char* Keys[] = {"PV",    "NUMPV", "DEPTH", "SELDEPTH", "NODES",    "TOTALNODES",
                               "TOTALTIME", "SPEED", "EVAL",  "WINRATE",  "BESTLINE", "PV"};
  Block b;
  std::vector<std::string> values;
  for (const char* key : Keys) {
    EXPECT_LT(at, lines.size());
    if (at >= lines.size()) return b;
    const std::string& l = lines[at++];
    const std::string prefix = std::string("INFO ") + key + " ";
    EXPECT_EQ(l.rfind(prefix, 0), 0u) << "expected " << prefix << "..., got: " << l;
    values.push_back(l.size() > prefix.size() ? l.substr(prefix.size()) : "");
  }
  EXPECT_EQ(values[11], "DONE");
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7})
    EXPECT_TRUE(std::regex_match(values[i], std::regex(R"(\d+)"))) << values[i];
  b.pv = std::stoi(values[0]), b.numpv = std::stoi(values[1]);
  b.depth = std::stoi(values[2]), b.seldepth = std::stoi(values[3]);
  EXPECT_GE(b.seldepth, b.depth);
  EXPECT_LE(std::stoull(values[4]), std::stoull(values[5])) << "a line's nodes are part of the total";
  b.eval = values[8], b.winrate = values[9];
  EXPECT_TRUE(std::regex_match(b.eval, std::regex(R"(-?\d+|[+-]M\d+)"))) << b.eval;
  // The win rate is the value through the curve of 200 units a logit.
  double expected = b.eval[0] == '+' && b.eval[1] == 'M'   ? 1.0
                    : b.eval[0] == '-' && b.eval[1] == 'M' ? 0.0
                                                          : 1.0 / (1.0 + std::exp(-std::stoi(b.eval) / 200.0));
  char text[16];
  std::snprintf(text, sizeof text, "%.4f", expected);
  EXPECT_EQ(b.winrate, text) << "eval " << b.eval;
  EXPECT_TRUE(std::regex_match(values[10], std::regex(R"(\d+,\d+( \d+,\d+)*)"))) << "BESTLINE " << values[10];
  std::regex word(R"(\d+,\d+)");
  for (auto it = std::sregex_iterator(values[10].begin(), values[10].end(), word); it != std::sregex_iterator(); ++it)
    b.line.push_back(it->str());
  return b;
}

// The ranked report lines "MESSAGE (k) dep d-s ev v ... pv m ..." of `lines`.
struct Ranked {
  int rank, depth, value;
  std::string first;
};
std::vector<Ranked> ranked_lines(const std::vector<std::string>& lines) {
  std::vector<Ranked> out;
  std::regex re(R"(MESSAGE \((\d+)\) dep (\d+)-\d+ ev (\S+) nd \S+ tm \d+ sp \d+ pv (\S+).*)");
  std::smatch m;
  for (const std::string& l : lines)
    if (std::regex_match(l, m, re)) out.push_back({std::stoi(m[1]), std::stoi(m[2]), value_of(m[3]), m[4]});
  return out;
}

// The last complete set of ranked lines.
std::vector<Ranked> last_set(const std::vector<Ranked>& all) {
  std::vector<Ranked> set;
  for (const Ranked& r : all) {
    if (r.rank == 1) set.clear();
    set.push_back(r);
  }
  return set;
}

// --- Recorded sessions of the two board programs -------------------------

// The desktop program: show_detail 3, YXSHOWINFO, a board a stone a line,
// YXNBEST 3, YXSTOP. Below depth 8 no REALTIME marks but show_info's BEST;
// each iteration gives BEST, the three INFO blocks, the three ranked lines,
// all naming the same lines; the reply is the first.
TEST(BoardProgramSession, DesktopProgram) {
  auto engine = start_engine();
  send_all(*engine, {"info show_detail 3", "info max_depth 4", "yxshowinfo", "start 15", "yxboard", "7,7,1",
                     "8,8,2", "7,8,1", "done", "yxnbest 3"});
  expect_lines(*engine, {"MESSAGE INFO MAX_HASH_SIZE *", "MESSAGE INFO MAX_THREAD_NUM 256", "OK"});
  const std::vector<std::string> lines = read_until_reply(*engine);
  ASSERT_EQ(lines.size(), 4u * (1 + 36 + 3) + 1) << "per depth: BEST, 3 blocks, 3 ranked lines; then the move";
  for (int d = 1; d <= 4; ++d) {
    size_t at = size_t(d - 1) * 40;
    SCOPED_TRACE("depth " + std::to_string(d));
    std::smatch best;
    ASSERT_TRUE(std::regex_match(lines[at], best, std::regex(R"(MESSAGE REALTIME BEST (\d+,\d+))"))) << lines[at];
    ++at;
    std::vector<Block> blocks;
    for (int k = 1; k <= 3; ++k) {
      blocks.push_back(parse_block(lines, at));
      EXPECT_EQ(blocks.back().pv, k);
      EXPECT_EQ(blocks.back().numpv, 3);
      EXPECT_EQ(blocks.back().depth, d);
    }
    const std::vector<Ranked> ranked = ranked_lines({lines.begin() + long(at), lines.begin() + long(at) + 3});
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(blocks[0].line.front(), best[1].str());
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(ranked[k].rank, k + 1);
      EXPECT_EQ(ranked[k].depth, d);
      EXPECT_EQ(coord(blocks[k].line.front(), 15), ranked[k].first);
      EXPECT_EQ(value_of(blocks[k].eval), ranked[k].value);
    }
    if (d == 4) {
      EXPECT_EQ(lines.back(), best[1].str());
    }
  }
  engine->send("yxstop");
  expect_nothing_more(*engine);
  end_engine(*engine);
}

// The web board: the whole position on one line, rule 4, no clock, show_detail
// 1, a think that only YXSTOP ends. Whatever the load, every line before the
// reply is a REALTIME mark or the report, each root move's POS is followed by
// its DONE before the next POS, and the reply is a legal cell.
TEST(BoardProgramSession, WebBoard) {
  auto engine = start_engine();
  send_all(*engine, {"START 15", "YXBOARD 7,7,1 8,8,2 7,8,1 DONE", "INFO rule 4", "INFO timeout_turn -1",
                     "INFO timeout_match -1", "INFO time_left -1", "INFO show_detail 1"});
  expect_lines(*engine, {"OK"});
  engine->send("BEGIN");
  std::vector<std::string> lines;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until)
    if (auto l = engine->read_line(20)) lines.push_back(*l);
  for (const std::string& l : lines) EXPECT_FALSE(is_move(l)) << "a think without a clock answered on its own";
  engine->send("YXSTOP");
  for (const std::string& l : read_until_reply(*engine)) lines.push_back(l);
  ASSERT_TRUE(is_move(lines.back())) << lines.back();
  EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(R"(MESSAGE dep \d+-\d+ ev .*)")))
      << lines[lines.size() - 2];
  std::string open;
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, std::regex(R"(MESSAGE REALTIME (POS|DONE|LOST|BEST) (\d+,\d+)|MESSAGE REALTIME REFRESH|MESSAGE dep .*)")))
        << lines[i];
    if (m[1] == "POS") {
      EXPECT_EQ(open, "") << "POS " << m[2] << " before DONE " << open;
      open = m[2];
    } else if (m[1] == "DONE") {
      EXPECT_EQ(open, m[2].str());
      open.clear();
    } else if (lines[i] == "MESSAGE REALTIME REFRESH") {
      EXPECT_EQ(lines[i + 1].rfind("MESSAGE REALTIME BEST ", 0), 0u);
    }
  }
  EXPECT_NE(lines.back(), "7,7");
  EXPECT_NE(lines.back(), "8,8");
  EXPECT_NE(lines.back(), "7,8");
  end_engine(*engine);
}

// --- The INFO block -------------------------------------------------------

TEST(InfoBlock, KnownWinAndQuietPosition) {
  auto engine = start_engine();
  // Black's open three, black to move: a five within three plies.
  send_all(*engine, {"INFO show_detail 2", "INFO max_depth 5", "START 15", "YXBOARD", "7,5", "0,0", "7,6",
                     "0,14", "7,7", "14,0", "DONE", "BEGIN"});
  expect_lines(*engine, {"OK"});
  std::vector<std::string> lines = read_until_reply(*engine);
  ASSERT_GE(lines.size(), 13u);
  size_t at = lines.size() - 13;
  Block win = parse_block(lines, at);
  EXPECT_TRUE(std::regex_match(win.eval, std::regex(R"(\+M\d+)"))) << win.eval;
  EXPECT_EQ(win.winrate, "1.0000");
  EXPECT_EQ(win.line.front(), lines.back());

  // A quiet opening: a block per iteration, depth 1 to 5, the last naming
  // the reply; then the report line, as without show_detail, and the move.
  send_all(*engine, {"YXBOARD", "7,7", "8,8", "7,8", "DONE", "BEGIN"});
  lines = read_until_reply(*engine);
  ASSERT_EQ(lines.size(), 5u * 12 + 2);
  EXPECT_EQ(lines[60].rfind("MESSAGE dep 5-", 0), 0u) << lines[60];
  for (int d = 1; d <= 5; ++d) {
    at = size_t(d - 1) * 12;
    Block b = parse_block(lines, at);
    EXPECT_EQ(b.depth, d);
    EXPECT_EQ(b.pv, 1);
    EXPECT_EQ(b.numpv, 1);
    EXPECT_TRUE(std::regex_match(b.eval, std::regex(R"(-?\d+)"))) << b.eval;
    if (d == 5) {
      EXPECT_EQ(b.line.front(), lines.back());
    }
  }
  end_engine(*engine);
}

// --- Balance, defence, strength --------------------------------------------

// YXBALANCEONE b plays, of the ranked lines of its last iteration, the one
// nearest b; on this opening the best line is far from the targets.
TEST(Balance, OnePicksTheLineNearestTheTarget) {
  auto engine = start_engine();
  send_all(*engine, {"INFO max_depth 5", "START 15"});
  expect_lines(*engine, {"OK"});
  for (int target : {0, -150, -400}) {
    SCOPED_TRACE("target " + std::to_string(target));
    send_all(*engine, {"YXBOARD", "7,7", "8,8", "7,8", "DONE", "YXBALANCEONE " + std::to_string(target)});
    const std::vector<std::string> lines = read_until_reply(*engine);
    ASSERT_TRUE(is_move(lines.back())) << lines.back();
    const std::vector<Ranked> set = last_set(ranked_lines(lines));
    ASSERT_EQ(set.size(), 16u);
    const Ranked* played = nullptr;
    for (const Ranked& r : set)
      if (r.first == coord(lines.back(), 15)) played = &r;
    ASSERT_NE(played, nullptr) << "the reply is one of the ranked lines";
    for (const Ranked& r : set) EXPECT_LE(std::abs(played->value - target), std::abs(r.value - target));
    if (std::abs(set[0].value - target) > std::abs(set.back().value - target)) {
      EXPECT_NE(played->rank, 1);
    }
  }
  // A missing number is 0; a malformed one is refused.
  send_all(*engine, {"YXBOARD", "7,7", "8,8", "7,8", "DONE", "YXBALANCEONE"});
  EXPECT_TRUE(is_move(read_until_reply(*engine).back()));
  send_all(*engine, {"YXBALANCEONE 12x"});
  expect_lines(*engine, {"ERROR invalid value for YXBALANCEONE"});
  end_engine(*engine);
}

// A position whose two best moves have values of opposite sign, the best
// far from 0: YXBALANCEONE 0 plays a move nearer 0 than the best.
TEST(Balance, OneLeavesTheBestForABalancedMove) {
  auto engine = start_engine();
  const std::vector<std::string> position = {"YXBOARD", "4,6", "8,8", "8,5", "6,9", "8,7", "7,7", "5,7", "6,7", "DONE"};
  send_all(*engine, {"INFO max_depth 6", "START 15"});
  expect_lines(*engine, {"OK"});
  send_all(*engine, position);
  engine->send("YXNBEST 2");
  const std::vector<Ranked> two = last_set(ranked_lines(read_until_reply(*engine)));
  ASSERT_EQ(two.size(), 2u);
  ASSERT_GT(two[0].value, 0);
  ASSERT_LT(two[1].value, 0);
  ASSERT_LT(-two[1].value, two[0].value);

  send_all(*engine, {"YXHASHCLEAR"});
  send_all(*engine, position);
  engine->send("YXBALANCEONE 0");
  const std::vector<std::string> lines = read_until_reply(*engine);
  ASSERT_TRUE(is_move(lines.back())) << lines.back();
  EXPECT_NE(coord(lines.back(), 15), two[0].first);
  int played = INT32_MAX;
  for (const Ranked& r : last_set(ranked_lines(lines)))
    if (r.first == coord(lines.back(), 15)) played = r.value;
  EXPECT_LT(std::abs(played), two[0].value);
  end_engine(*engine);
}

// YXBALANCETWO answers two distinct empty cells and plays both: the side to
// move is the same again.
TEST(Balance, TwoAnswersAPairAndPlaysIt) {
  auto engine = start_engine();
  send_all(*engine, {"INFO max_depth 4", "START 15", "YXBOARD", "7,7", "8,8", "7,8", "DONE", "YXBALANCETWO 0"});
  expect_lines(*engine, {"OK"});
  const std::string pair = read_until_reply(*engine).back();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(pair, m, std::regex(R"((\d+,\d+) (\d+,\d+))"))) << pair;
  EXPECT_NE(m[1], m[2]);
  for (const char* stone : {"7,7", "8,8", "7,8"}) {
    EXPECT_NE(m[1], stone);
    EXPECT_NE(m[2], stone);
  }
  // Both stones are on the board now.
  engine->send("TURN " + m[1].str());
  expect_lines(*engine, {"ERROR invalid move"});
  engine->send("TURN " + m[2].str());
  expect_lines(*engine, {"ERROR invalid move"});
  end_engine(*engine);
}

// Black's open three 7,5..7,7 leaves white two defences, its ends; the far
// cells beyond them let black make an open four. Every defence is ranked and
// nothing else, and the reply is one of them.
TEST(SearchDefend, RanksEveryDefenceAndPlaysOne) {
  auto engine = start_engine();
  send_all(*engine, {"INFO max_depth 5", "START 15", "YXBOARD", "7,5", "3,3", "7,6", "11,11", "7,7", "DONE",
                     "YXSEARCHDEFEND"});
  expect_lines(*engine, {"OK"});
  const std::vector<std::string> lines = read_until_reply(*engine);
  const std::vector<Ranked> set = last_set(ranked_lines(lines));
  std::set<std::string> ranked;
  for (const Ranked& r : set) ranked.insert(r.first);
  EXPECT_EQ(ranked, (std::set<std::string>{coord("7,4", 15), coord("7,8", 15)}));
  EXPECT_TRUE(lines.back() == "7,4" || lines.back() == "7,8") << lines.back();

  // Nothing threatens: the best ten moves are ranked.
  send_all(*engine, {"YXBOARD", "7,5", "3,3", "7,6", "DONE", "YXSEARCHDEFEND"});
  EXPECT_EQ(last_set(ranked_lines(read_until_reply(*engine))).size(), 10u);
  end_engine(*engine);
}

// A fixed position and seed: each level's move is the same on every run,
// full strength plays what an engine without the setting plays, and the
// levels do not all agree.
TEST(Strength, LevelsPlayDifferentMovesReproducibly) {
  auto engine = start_engine();
  send_all(*engine, {"INFO max_depth 8", "INFO seed 7", "START 15"});
  expect_lines(*engine, {"OK"});
  auto move_at = [&](int s) {
    send_all(*engine, {"INFO strength " + std::to_string(s), "YXHASHCLEAR", "YXBOARD", "7,7", "8,8", "7,8",
                       "6,6", "DONE", "BEGIN"});
    return read_until_reply(*engine).back();
  };
  const std::string plain = move_at(100);
  std::set<std::string> moves;
  for (int s : {100, 75, 50, 30, 10, 0}) {
    const std::string m = move_at(s);
    ASSERT_TRUE(is_move(m)) << m;
    EXPECT_EQ(move_at(s), m) << "strength " << s << " is not reproducible";
    if (s == 100) {
      EXPECT_EQ(m, plain);
    }
    moves.insert(m);
    std::printf("strength %3d: %s\n", s, m.c_str());
  }
  EXPECT_GE(moves.size(), 3u);
  end_engine(*engine);
}

}  // namespace
