// Soak: one engine process takes a long stream of random but well-formed
// sessions, as a game manager and a board program would send them, while the
// test keeps its own copy of the position and checks every answer against it.
//
// What is checked:
// - every request to move (TURN, BEGIN, BOARD, SWAP2BOARD with stones) is
//   answered by exactly one line: a legal move in the tracked position, or
//   "SWAP" where the swap2 opening allows it; every other command answers
//   exactly what the protocol says ("OK", an "ERROR ..." line, the identity);
// - commands that arrive while the engine thinks are handled after its move,
//   in order, as if it had been idle;
// - in swap2 mode the board print after each reply lists exactly the tracked
//   stones, and take-backs count exactly the tracked stones;
// - the engine neither dies nor hangs: every read has a timeout, and the
//   session ends with END and exit status 0.
//
// Replies are checked in order from a queue: each command sent queues a check
// that runs once the replies before it have been read, against the position
// as it stands then. So a command may be sent before the move it interrupts
// is known, exactly the case of a manager that does not wait.
//
// Bounds: KESTRUNE_SOAK_SECONDS (default 60) of wall time and at most
// MAX_STEPS steps; KESTRUNE_SOAK_SEED picks another command stream, and
// KESTRUNE_SOAK_TRANSCRIPT names a file that receives every exchange.
// KESTRUNE_SOAK_SWAP2=0 leaves SWAP2BOARD out: its 1 GiB table costs several
// GiB of shadow memory under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_process.h"

namespace {

constexpr int MAX_STEPS = 200000;
// The longest a reply may take beyond the think time. Generous: a loaded
// machine, a sanitizer build (further stretched by KESTRUNE_TIMEOUT_SCALE).
constexpr int REPLY_SLACK_MS = 15000;
// SWAP2BOARD allocates and clears a 1 GiB table and starts 14 threads.
constexpr int SWAP2_SLACK_MS = 60000;
// A think time no request may ever run out; used to prove that a command
// arriving during the search stops it.
constexpr int LONG_THINK_MS = 1000000;

int env_int(const char* name, int fallback) {
  const char* s = std::getenv(name);
  return s && *s ? std::atoi(s) : fallback;
}

struct SoakFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The position as the test believes it: the stones in the order played.
struct Position {
  std::vector<int> stones;  // x * 20 + y
  bool occupied[400] = {};

  int count() const { return int(stones.size()); }
  bool empty_cell(int c) const { return !occupied[c]; }
  void play(int c) {
    if (occupied[c]) throw SoakFailure("test error: playing on an occupied cell");
    occupied[c] = true;
    stones.push_back(c);
  }
  void undo() {
    occupied[stones.back()] = false;
    stones.pop_back();
  }
  void clear() {
    for (int c : stones) occupied[c] = false;
    stones.clear();
  }
  // A line of five or more of one colour anywhere on the board.
  bool has_five() const {
    int colour[400];
    for (int c = 0; c < 400; ++c) colour[c] = 0;
    for (size_t i = 0; i < stones.size(); ++i) colour[stones[i]] = int(i % 2) + 1;
    const int dirs[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
    for (int x = 0; x < 20; ++x)
      for (int y = 0; y < 20; ++y) {
        if (!colour[x * 20 + y]) continue;
        for (auto& d : dirs) {
          int n = 1;
          for (int a = x + d[0], b = y + d[1];
               a >= 0 && a < 20 && b >= 0 && b < 20 && colour[a * 20 + b] == colour[x * 20 + y];
               a += d[0], b += d[1])
            ++n;
          if (n >= 5) return true;
        }
      }
    return false;
  }
};

std::string cell_text(int c) { return std::to_string(c / 20) + "," + std::to_string(c % 20); }

// "x,y" with both in 0..19, no signs or leading zeros; -1 otherwise.
int parse_move_line(const std::string& s) {
  size_t comma = s.find(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == s.size()) return -1;
  auto number = [](const std::string& t) {
    if (t.size() > 2 || (t.size() == 2 && t[0] == '0')) return -1;
    for (char ch : t)
      if (ch < '0' || ch > '9') return -1;
    int v = std::stoi(t);
    return v < 20 ? v : -1;
  };
  int x = number(s.substr(0, comma)), y = number(s.substr(comma + 1));
  return x < 0 || y < 0 ? -1 : x * 20 + y;
}

// The board print of swap2 mode for a list of stones: each stone as its
// column letter (from y) and row number (20 - x), in the order played.
std::string board_print(const Position& p) {
  std::string s = "MESSAGE " + std::to_string(p.count()) + (p.count() >= 2 ? " moves " : " move ");
  for (int c : p.stones) s += char('a' + c % 20) + std::to_string(20 - c / 20) + " ";
  return s;
}

class Soak {
 public:
  Soak(EngineProcess& engine, uint64_t seed, bool swap2_phase)
      : e(engine), rng(seed), with_swap2(swap2_phase) {
    if (const char* path = std::getenv("KESTRUNE_SOAK_TRANSCRIPT"))
      transcript = std::make_unique<std::ofstream>(path);
  }

  void run(std::chrono::seconds budget) {
    const std::string greeting = line(REPLY_SLACK_MS, true);
    if (greeting != GREETING) throw SoakFailure("greeting: " + greeting);
    set_think_time();
    send("INFO time_left 100000000");

    const auto deadline = Clock::now() + budget;
    // SWAP2BOARD once, somewhere in the middle of the run: what follows runs
    // in swap2 mode, where every reply is followed by a board print.
    const auto swap2_at = Clock::now() + budget / 2;
    while (steps < MAX_STEPS && Clock::now() < deadline) {
      ++steps;
      if (with_swap2 && !swap2 && Clock::now() >= swap2_at) {
        swap2_board();
        drain();
        continue;
      }
      step();
      if (steps % 25 == 0) {
        about();
        drain();
      }
    }

    // END while thinking: the move first, then a clean exit.
    set_think_time(LONG_THINK_MS);
    request_begin();
    send("END");
    drain();
    auto status = e.wait_exit(REPLY_SLACK_MS);
    if (!status) throw SoakFailure("no exit after END");
    if (*status != 0) throw SoakFailure("exit status " + std::to_string(*status) + " after END");
  }

  std::string log() const {
    std::string s;
    for (const std::string& l : recent) s += l + "\n";
    return s;
  }

  uint64_t commands = 0, requests = 0, moves = 0, swaps = 0, prints = 0, interrupts = 0,
           steps = 0;

 private:
  using Clock = std::chrono::steady_clock;

  // --- I/O -----------------------------------------------------------------

  void note(const std::string& s) {
    if (transcript) *transcript << s << '\n';
    recent.push_back(s);
    if (recent.size() > 60) recent.pop_front();
  }

  void send(const std::string& text) {
    note("> " + text);
    ++commands;
    if (!e.send(text)) throw SoakFailure("the engine's input is closed: it has died");
  }

  // The next line, MESSAGE lines skipped unless wanted.
  std::string line(int timeout_ms, bool messages = false) {
    while (true) {
      auto l = e.read_line(timeout_ms);
      if (!l) {
        auto status = e.wait_exit(0);
        throw SoakFailure(status ? "the engine died, exit status " + std::to_string(*status)
                                 : "no reply within " + std::to_string(timeout_ms) + " ms");
      }
      note("< " + *l);
      if (messages || l->rfind("MESSAGE", 0) != 0) return *l;
    }
  }

  void expect(const std::string& wanted, int timeout_ms = REPLY_SLACK_MS) {
    std::string got = line(timeout_ms);
    if (got != wanted) throw SoakFailure("expected \"" + wanted + "\", got \"" + got + "\"");
  }

  void expect_error(const std::string& prefix) {
    std::string got = line(REPLY_SLACK_MS);
    if (got.rfind(prefix, 0) != 0) throw SoakFailure("expected " + prefix + "..., got " + got);
  }

  // Runs every queued check in order.
  void drain() {
    while (!checks.empty()) {
      auto check = std::move(checks.front());
      checks.pop_front();
      check();
    }
  }

  // --- expectations ----------------------------------------------------------

  int reply_timeout() const { return think_ms + (swap2 ? SWAP2_SLACK_MS : REPLY_SLACK_MS); }

  // The reply to a request to move, and in swap2 mode the board print after it.
  void expect_move(bool swap_allowed = false) {
    std::string got = line(reply_timeout());
    if (got == "SWAP" && swap_allowed)
      ++swaps;
    else {
      int c = parse_move_line(got);
      if (c < 0) throw SoakFailure("not a move: " + got);
      if (!pos.empty_cell(c)) throw SoakFailure("move on an occupied cell: " + got);
      pos.play(c);
      ++moves;
    }
    if (swap2) {
      std::string print = line(REPLY_SLACK_MS, true);
      if (print != board_print(pos))
        throw SoakFailure("board print \"" + print + "\", expected \"" + board_print(pos) + "\"");
      ++prints;
    }
  }

  // --- commands ----------------------------------------------------------------

  int random(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

  void set_think_time(int ms = 0) {
    think_ms = ms ? ms : random(50, 200);
    send("INFO timeout_turn " + std::to_string(think_ms));
  }

  // An empty cell, usually next to the stones already there.
  int random_cell(const Position& p) {
    if (p.count() > 0 && chance(0.8))
      for (int tries = 0; tries < 50; ++tries) {
        int near = p.stones[random(0, p.count() - 1)];
        int x = near / 20 + random(-2, 2), y = near % 20 + random(-2, 2);
        if (x >= 0 && x < 20 && y >= 0 && y < 20 && p.empty_cell(x * 20 + y)) return x * 20 + y;
      }
    while (true) {
      int c = random(0, 399);
      if (p.empty_cell(c)) return c;
    }
  }

  std::vector<int> random_list(int max_stones) {
    Position p;
    int n = random(0, max_stones), r = random(2, 9);
    for (int i = 0; i < n; ++i) {
      int x = 10 + random(-r, r), y = 10 + random(-r, r);
      x = std::min(std::max(x, 0), 19), y = std::min(std::max(y, 0), 19);
      int c = p.empty_cell(x * 20 + y) ? x * 20 + y : random_cell(p);
      p.play(c);
    }
    return p.stones;
  }

  // A board list as a manager writes it: one stone a line, with or without
  // the owner field.
  std::string list_text(const std::string& command, const std::vector<int>& stones) {
    std::string s = command;
    bool owners = chance(0.7);
    for (size_t i = 0; i < stones.size(); ++i) {
      s.append("\n").append(cell_text(stones[i]));
      if (owners) s.append(",").append(std::to_string((stones.size() - i) % 2 + 1));
    }
    return s.append("\nDONE");
  }

  void set_position(const std::vector<int>& stones) {
    pos.clear();
    for (int c : stones) pos.play(c);
  }

  void request_turn() {
    // Only ever sent once the replies before it are read, so the cell is
    // known to be empty (or, on purpose, occupied).
    bool occupied = pos.count() > 0 && chance(0.03);
    int c = occupied ? pos.stones[random(0, pos.count() - 1)] : random_cell(pos);
    send("TURN " + cell_text(c));
    ++requests;
    checks.push_back([this, c] {
      if (!pos.empty_cell(c)) {
        --requests;
        return expect("ERROR invalid move");
      }
      pos.play(c);
      expect_move();
    });
  }

  void request_begin() {
    send("BEGIN");
    ++requests;
    checks.push_back([this] { expect_move(); });
  }

  void request_board() {
    auto stones = random_list(30);
    send(list_text("BOARD", stones));
    ++requests;
    checks.push_back([this, stones] {
      set_position(stones);
      expect_move();
    });
  }

  void swap2_board() {
    auto stones = chance(0.5) ? std::vector<int>{} : random_list(6);
    send(list_text("SWAP2BOARD", stones));
    if (!stones.empty()) ++requests;
    checks.push_back([this, stones] {
      swap2 = true;
      threads = 14;
      if (stones.empty()) {
        expect("7,7 6,8 9,5", reply_timeout());
        set_position({7 * 20 + 7, 6 * 20 + 8, 9 * 20 + 5});
      } else {
        set_position(stones);
        expect_move(true);
      }
    });
  }

  void about() {
    send("ABOUT");
    checks.push_back([this] { expect(IDENTITY); });
  }

  void takeback() {
    send("TAKEBACK");
    checks.push_back([this] {
      if (pos.count() == 0) return expect_error("ERROR ");
      expect("OK");
      pos.undo();
    });
  }

  // Takes every stone back and one more: the engine's count must be ours.
  void unwind() {
    drain();
    for (int i = 0, n = pos.count(); i <= n; ++i) takeback();
    drain();
  }

  void restart() {
    bool start = chance(0.5);
    send(start ? "START 20" : "RESTART");
    checks.push_back([this] {
      expect("OK");
      pos.clear();
    });
  }

  void thread_num() {
    int n = random(1, 4);
    send("INFO THREAD_NUM " + std::to_string(n));
    checks.push_back([this, n] {
      // Another count rebuilds the threads and their boards.
      if (n != threads) pos.clear();
      threads = n;
    });
  }

  void yxboard() {
    auto stones = random_list(40);
    send(list_text("YXBOARD", stones));
    checks.push_back([this, stones] { set_position(stones); });
  }

  // A command that may arrive while the engine thinks.
  void interrupting_command() {
    switch (random(0, 8)) {
      case 0: return takeback();
      case 1: return about();
      case 2: return restart();
      case 3: return thread_num();
      case 4: return yxboard();
      case 5: send("YXHASHCLEAR"); return;
      case 6: send("INFO HASH_SIZE " + std::to_string(1024 << random(0, 5))); return;
      case 7: return set_think_time();
      default: return request_board();
    }
  }

  void step() {
    // A finished game or a crowded board is usually followed by a new one.
    if ((pos.count() > 200 || pos.has_five()) && chance(0.7)) {
      if (chance(0.2)) unwind();
      return chance(0.5) ? restart() : request_board();
    }

    const int kind = random(0, 99);
    if (kind < 45) {
      // A request to move, often followed at once by a command that stops
      // the search; sometimes the think time is too long to end by itself.
      bool long_think = chance(0.1);
      if (long_think) set_think_time(LONG_THINK_MS);
      kind < 30 ? request_turn() : kind < 38 ? request_board() : request_begin();
      if (long_think || chance(0.3)) {
        ++interrupts;
        if (chance(0.5)) std::this_thread::sleep_for(std::chrono::milliseconds(random(1, 60)));
        interrupting_command();
        if (long_think) set_think_time();
      }
    } else if (kind < 55)
      takeback();
    else if (kind < 60)
      restart();
    else if (kind < 66)
      yxboard();
    else if (kind < 72)
      thread_num();
    else if (kind < 77)
      send("INFO HASH_SIZE " + std::to_string(chance(0.2) ? random(0, 1023) : 1024 << random(0, 5)));
    else if (kind < 81)
      send("YXHASHCLEAR");
    else if (kind < 85)
      set_think_time();
    else if (kind < 87)
      send("INFO RULE 0");  // back to freestyle after the swap2 opening
    else if (kind < 90)
      unwind();
    else
      about();
    drain();
  }

  EngineProcess& e;
  std::mt19937_64 rng;
  const bool with_swap2;
  Position pos;
  std::deque<std::function<void()>> checks;
  std::deque<std::string> recent;
  std::unique_ptr<std::ofstream> transcript;  // every exchange, when asked for
  int think_ms = 0;
  int threads = 1;
  bool swap2 = false;
};

TEST(Soak, RandomSessionsAreAnsweredLegally) {
  const int seconds = env_int("KESTRUNE_SOAK_SECONDS", 60);
  const uint64_t seed = uint64_t(env_int("KESTRUNE_SOAK_SEED", 20240611));
  EngineProcess engine(engine_command());
  Soak soak(engine, seed, env_int("KESTRUNE_SOAK_SWAP2", 1) != 0);
  auto t0 = std::chrono::steady_clock::now();
  try {
    soak.run(std::chrono::seconds(seconds));
  } catch (const SoakFailure& f) {
    FAIL() << f.what() << " (seed " << seed << ", step " << soak.steps << ")\nlast exchanges:\n"
           << soak.log();
  }
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0);
  std::cout << "soak (seed " << seed << "): " << soak.steps << " steps, " << soak.commands
            << " commands, " << soak.requests << " requests to move, " << soak.moves
            << " moves, " << soak.swaps << " SWAP, " << soak.prints << " board prints checked, "
            << soak.interrupts
            << " commands sent while thinking, " << secs.count() << " s" << std::endl;
  RecordProperty("commands", int(soak.commands));
  RecordProperty("moves", int(soak.moves));
}

}  // namespace
