// Kestrune, a gomoku engine.
// protocol: the Gomocup command loop.
//
// Input is a stream of blank-separated words; line ends mean nothing. Every
// word read where a command is expected first stops any search, so nothing
// below ever touches the position, the settings or the table while a thread
// searches. Malformed input is answered on the protocol and changes nothing;
// in particular a word that fails to parse is consumed, never left behind to
// be re-read, and no number survives from one command to the next.
#include "protocol.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>

#include "misc.h"
#include "search.h"
#include "thread.h"
#include "tt.h"

namespace {

// The pool needs its main thread, and every thread carries a full board and
// its search stacks (close to a megabyte); beyond this a request is surely a
// mistake that would only exhaust memory. A build without threads has the
// one thread it searches on.
constexpr int64_t MAX_THREADS = HAS_THREADS ? 256 : 1;

// Longer words are no command, key or number we know; they are kept short so
// that endless input without blanks cannot grow a word without bound.
constexpr size_t MAX_WORD = 1024;
// Stands for an overlong word: it matches nothing and parses as nothing.
const std::string OVERLONG_WORD = "#";

void reply(const std::string& line) { sync_cout << line << sync_endl; }

bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads words straight from the stream buffer: no locale, no sentry, so no
// flush of a tied output stream from this thread behind the output lock.
class WordReader {
 public:
  explicit WordReader(std::istream& in) : buf(in.rdbuf()) {}

  // The next word, or false at the end of input.
  bool next(std::string& word) {
    word.clear();
    if (!buf) return false;
    int c = buf->sgetc();
    while (c != EOF && is_blank(c)) c = buf->snextc();
    if (c == EOF) return false;
    bool overlong = false;
    while (c != EOF && !is_blank(c)) {
      if (word.size() < MAX_WORD)
        word.push_back(char(c));
      else
        overlong = true;
      c = buf->snextc();
    }
    if (overlong) word = OVERLONG_WORD;
    return true;
  }

  // The next word upper-cased (ASCII letters only).
  bool next_upper(std::string& word) {
    if (!next(word)) return false;
    for (char& ch : word)
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return true;
  }

 private:
  std::streambuf* buf;
};

// Reads an optionally signed decimal integer from s at pos, advancing pos.
// Magnitudes that do not fit 64 bits fail.
bool parse_integer(const std::string& s, size_t& pos, bool& negative, uint64_t& magnitude) {
  negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
  size_t first = pos;
  magnitude = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    unsigned digit = unsigned(s[pos++] - '0');
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  return pos > first;
}

// The whole word as an integer in [lo, hi].
bool parse_whole(const std::string& s, int64_t lo, int64_t hi, int64_t& value) {
  size_t pos = 0;
  bool negative;
  uint64_t magnitude;
  if (!parse_integer(s, pos, negative, magnitude) || pos != s.size()) return false;
  if (negative) {
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return false;
    value = magnitude == 0 ? 0 : -int64_t(magnitude - 1) - 1;
  } else {
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    value = int64_t(magnitude);
  }
  return value >= lo && value <= hi;
}

// The whole word as an unsigned 64-bit integer ("-0" is zero).
bool parse_whole_unsigned(const std::string& s, uint64_t& value) {
  size_t pos = 0;
  bool negative;
  if (!parse_integer(s, pos, negative, value) || pos != s.size()) return false;
  return !negative || value == 0;
}

// Two integers joined by one separator character (which cannot be a digit:
// it would belong to the number), then, when owner_allowed, optionally one
// more separator and a third integer, parsed and dropped. Numbers beyond the
// board's range are clamped to values just outside it. False for a
// malformed word.
bool parse_pair(const std::string& s, bool owner_allowed, int64_t& a, int64_t& b) {
  size_t pos = 0;
  bool negative;
  uint64_t magnitude;
  int64_t xy[2];
  for (int i = 0; i < 2; ++i) {
    if (i == 1 && ++pos > s.size()) return false;  // the separator
    if (!parse_integer(s, pos, negative, magnitude)) return false;
    xy[i] = negative ? (magnitude == 0 ? 0 : -1) : int64_t(std::min<uint64_t>(magnitude, 1000));
  }
  if (pos < s.size()) {
    if (!owner_allowed || ++pos >= s.size()) return false;
    if (!parse_integer(s, pos, negative, magnitude) || pos != s.size()) return false;
  }
  a = xy[0], b = xy[1];
  return true;
}

// A coordinate word (x, a separator, y, and in board lists an owner field).
// Returns the move, or MOVE_NONE for a malformed word or a cell off the board
// in force: x runs over its width, y over its height.
Move parse_move(const std::string& s, bool owner_allowed) {
  int64_t x, y;
  if (!parse_pair(s, owner_allowed, x, y)) return MOVE_NONE;
  if (x < 0 || x >= Threads.width || y < 0 || y >= Threads.height) return MOVE_NONE;
  return make_move(int(x), int(y));
}

bool valid_side(int64_t n) { return n >= MIN_BOARD_SIDE && n <= BOARD_SIDE; }

// The three stones SWAP2BOARD proposes on an empty board: 7,7 6,8 9,5 on
// 20x20, which is that shape around the middle cell (10,10); on any board
// where it fits around the board's own middle cell, the same shape there, and
// on smaller boards the shape drawn at half scale, which fits even 5x5.
void swap2_proposal(Move out[3]) {
  constexpr int Offset[3][2] = {{-3, -3}, {-4, -2}, {-1, -5}};
  const int cx = Threads.width / 2, cy = Threads.height / 2;
  const bool fits = cx - 4 >= 0 && cy - 5 >= 0;
  for (int i = 0; i < 3; ++i) {
    const int dx = fits ? Offset[i][0] : Offset[i][0] / 2, dy = fits ? Offset[i][1] : Offset[i][1] / 2;
    out[i] = make_move(cx + dx, cy + dy);
  }
}

bool has_stones() { return Threads.main()->board.move_count > 0; }

// What a board list ended with.
enum ListEnd { LIST_DONE, LIST_INVALID, LIST_EOF };

// Resets the position and plays the list up to "DONE". A bad or occupied cell
// ends the command at that word, keeping the stones placed before it.
ListEnd read_board_list(WordReader& reader, int& placed) {
  Threads.reset();
  placed = 0;
  std::string word;
  while (reader.next_upper(word)) {
    if (word == "DONE") return LIST_DONE;
    Move m = parse_move(word, true);
    if (m == MOVE_NONE || !Threads.is_empty(m)) {
      reply("ERROR invalid move");
      return LIST_INVALID;
    }
    Threads.do_move(m);
    ++placed;
  }
  return LIST_EOF;
}

// YXBLOCK and YXBLOCKUNDO: the cells up to "DONE". A bad cell refuses the
// whole list at that word, like a board list ends there; nothing changes.
ListEnd read_cell_list(WordReader& reader, CellSet& cells) {
  std::string word;
  while (reader.next_upper(word)) {
    if (word == "DONE") return LIST_DONE;
    Move m = parse_move(word, false);
    if (m == MOVE_NONE) {
      reply("ERROR invalid move, the blocked cells are unchanged");
      return LIST_INVALID;
    }
    cells.insert(m);
  }
  return LIST_EOF;
}

// Whether the engine's failure to fit under max_memory has been said. The
// table is cut wherever the engine grows (more threads, a pattern table built
// for a rule and a size); the loop says so once after the command that made
// it no longer fit, and again after every new limit that does not.
bool memory_reported = false;

void check_memory() {
  if (Threads.memory_fits())
    memory_reported = false;
  else if (!memory_reported) {
    reply("ERROR max_memory " + std::to_string(Threads.max_memory) +
          " cannot hold the engine, which needs " + std::to_string(Threads.least_memory()) +
          " bytes: the hash table is cut to 1 MiB");
    memory_reported = true;
  }
}

void show_forbidden() {
  if (Threads.rule != RENJU) return;
  std::string cells;
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (Threads.is_empty(Move(m)) && Threads.is_foul(Move(m))) {  // cells off the board are BORDER
      int x = move_x(Move(m)), y = move_y(Move(m));
      cells += char('0' + x / 10), cells += char('0' + x % 10);
      cells += char('0' + y / 10), cells += char('0' + y % 10);
    }
  reply("FORBID " + cells + ".");
}

// INFO: a known key reads its value; an unknown key leaves it in the input.
// Returns false at the end of input.
bool info(WordReader& reader) {
  std::string key, value;
  if (!reader.next_upper(key)) return false;

  bool known = key == "HASH_SIZE" || key == "RULE" || key == "THREAD_NUM" ||
               key == "TIME_LEFT" || key == "TIMEOUT_MATCH" || key == "TIMEOUT_TURN" ||
               key == "TIME_INCREMENT" || key == "MAX_MEMORY" || key == "MAX_NODE" ||
               key == "MAX_DEPTH";
  if (!known) return true;
  if (!reader.next(value)) return false;

  constexpr int64_t I32_MIN = std::numeric_limits<int32_t>::min();
  constexpr int64_t I32_MAX = std::numeric_limits<int32_t>::max();
  constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
  constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
  int64_t v = 0;
  uint64_t u = 0;

  // Sizes and counts are unsigned; a depth and an increment cannot be negative.
  const bool is_unsigned = key == "HASH_SIZE" || key == "MAX_MEMORY" || key == "MAX_NODE";
  if (is_unsigned                 ? !parse_whole_unsigned(value, u)
      : key == "RULE" || key == "THREAD_NUM" ? !parse_whole(value, I32_MIN, I32_MAX, v)
      : key == "MAX_DEPTH"        ? !parse_whole(value, 0, I32_MAX, v)
      : key == "TIME_INCREMENT"   ? !parse_whole(value, 0, I64_MAX, v)
                                  : !parse_whole(value, I64_MIN, I64_MAX, v)) {
    reply("ERROR invalid value for " + key);
    return true;
  }

  if (key == "HASH_SIZE")
    // Sizes no memory can hold are the table's to refuse, like any failed
    // allocation; under max_memory the table takes at most what fits.
    TT.resize(size_t(u / 1024));
  else if (key == "MAX_MEMORY") {
    Threads.max_memory = u;
    Threads.fit_memory();
    memory_reported = false;
  } else if (key == "MAX_NODE")
    Threads.max_node = u;
  else if (key == "MAX_DEPTH")
    Threads.max_depth = int(v);
  else if (key == "TIME_INCREMENT")
    Threads.time_increment = v;
  else if (key == "RULE") {
    // Gomocup's bit field: 1 exactly five, 2 continuous game (ignored: every
    // game here ends with its first five), 4 renju, 8 caro. Combinations other
    // than these are no rule we play.
    const int64_t r = v & ~int64_t(2);
    if (r == 0 || r == 1 || r == 4)
      Threads.set_rule(Rule(r));
    else
      reply("ERROR unsupported rule");
  } else if (key == "THREAD_NUM") {
    if (v < 1 || v > MAX_THREADS)
      reply("ERROR thread number must be between 1 and " + std::to_string(MAX_THREADS));
    else
      Threads.set(size_t(v));
  } else if (key == "TIME_LEFT")
    Threads.time_left = v;
  else if (key == "TIMEOUT_TURN")
    Threads.timeout_turn = v;
  else
    Threads.timeout_match = v;
  return true;
}

}  // namespace

void engine_init() {
  search_init();
  Threads.set(1);
  TT.resize(128);
  sync_cout << "MESSAGE " << Engine::NAME << " " << Engine::VERSION << " by " << Engine::AUTHOR
            << sync_endl;
}

void loop(std::istream& in) {
  WordReader reader(in);
  std::string cmd, word;

  // The end of input counts as END: a search in progress is stopped (and
  // answers) before the loop returns.
  while (reader.next_upper(cmd)) {
    const int64_t received = now();
    Threads.stop_and_wait();

    if (cmd == "END")
      return;

    else if (cmd == "START") {
      int64_t size;
      if (!reader.next(word)) break;
      if (parse_whole(word, MIN_BOARD_SIDE, BOARD_SIDE, size)) {
        Threads.set_size(int(size), int(size));
        Threads.blocked.clear();
        reply("OK");
      } else
        reply("ERROR unsupported size");
    }

    else if (cmd == "RECTSTART") {
      int64_t w, h;
      if (!reader.next(word)) break;
      if (parse_pair(word, false, w, h) && valid_side(w) && valid_side(h)) {
        Threads.set_size(int(w), int(h));
        Threads.blocked.clear();
        reply("OK");
      } else
        reply("ERROR unsupported size");
    }

    else if (cmd == "RESTART") {
      Threads.reset();
      Threads.blocked.clear();
      reply("OK");
    }

    else if (cmd == "BEGIN")
      Threads.think_and_move(received);

    else if (cmd == "TURN") {
      if (!reader.next(word)) break;
      Move m = parse_move(word, false);
      if (m == MOVE_NONE || !Threads.is_empty(m))
        reply("ERROR invalid move");
      else {
        Threads.do_move(m);
        Threads.think_and_move(received);
      }
    }

    else if (cmd == "TAKEBACK") {
      if (!has_stones())
        reply("ERROR no move to take back");
      else {
        Threads.undo_move();
        reply("OK");
      }
    }

    else if (cmd == "BOARD" || cmd == "YXBOARD") {
      int placed;
      ListEnd end = read_board_list(reader, placed);
      if (end == LIST_EOF) break;
      if (end == LIST_DONE && cmd == "BOARD") Threads.think_and_move(received);
    }

    else if (cmd == "SWAP2BOARD") {
      // These settings outlast the command: the rule, the table and the
      // thread count stay until INFO changes them; swap2 is never lowered.
      Threads.reset();
      TT.resize(1024);
      Threads.set(14);
      Threads.set_rule(EXACT_FIVE);
      Threads.swap2 = true;

      int placed;
      ListEnd end = read_board_list(reader, placed);
      if (end == LIST_EOF) break;
      if (end == LIST_DONE && placed == 0) {
        Move stones[3];
        swap2_proposal(stones);
        std::string text;
        for (Move m : stones) {
          Threads.do_move(m);
          if (!text.empty()) text += ' ';
          text += move_to_string(m);
        }
        reply(text);
      } else if (end == LIST_DONE) {
        Threads.swap_allowed = true;
        Threads.think_and_move(received);
      }
    }

    else if (cmd == "INFO") {
      if (!info(reader)) break;
    }

    // Thinks like BEGIN, ranking the n best root moves in every iteration; n
    // beyond the moves there are ranks them all.
    else if (cmd == "YXNBEST") {
      int64_t n;
      if (!reader.next(word)) break;
      if (parse_whole(word, 1, std::numeric_limits<int64_t>::max(), n))
        Threads.think_and_move(received, size_t(std::min<int64_t>(n, MAX_PLIES)));
      else
        reply("ERROR invalid value for YXNBEST");
    }

    else if (cmd == "YXBLOCK" || cmd == "YXBLOCKUNDO") {
      CellSet cells;
      ListEnd end = read_cell_list(reader, cells);
      if (end == LIST_EOF) break;
      if (end == LIST_DONE) {
        if (cmd == "YXBLOCK")
          Threads.blocked.insert_all(cells);
        else
          Threads.blocked.erase_all(cells);
      }
    }

    else if (cmd == "YXBLOCKRESET")
      Threads.blocked.clear();

    // The search has been stopped, and has answered, before any command.
    else if (cmd == "YXSTOP" || cmd == "STOP") {
    }

    else if (cmd == "ABOUT")
      sync_cout << "name=\"" << Engine::NAME << "\", version=\"" << Engine::VERSION
                << "\", author=\"" << Engine::AUTHOR << "\", country=\"" << Engine::COUNTRY
                << "\"" << sync_endl;

    else if (cmd == "YXHASHCLEAR") {
      TT.clear();
      Threads.clear_history();
    }

    else if (cmd == "YXSHOWFORBID")
      show_forbidden();

    else if (cmd == "YXSHOWINFO") {
      Threads.show_info = true;
      sync_cout << "MESSAGE INFO MAX_HASH_SIZE 24\nMESSAGE INFO MAX_THREAD_NUM 32" << sync_endl;
    }

    // Any other word is no command and is ignored.

    if (Threads.max_memory) check_memory();
  }

  Threads.stop_and_wait();
}

