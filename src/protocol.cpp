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
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>

#include "misc.h"
#include "report.h"
#include "root.h"
#include "search.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"
#include "tt_file.h"

namespace {

// The most threads INFO THREAD_NUM accepts, and the number YXSHOWINFO
// announces: a board program offers the user no more than it is told, so the
// two are one constant. Managers on large machines ask for up to 256. Every
// thread carries a full board and its search stacks (close to a megabyte);
// beyond this a request is surely a mistake that would only exhaust memory.
constexpr int64_t MAX_THREADS = HAS_THREADS ? 256 : 1;

// Longer words are no command, key or number we know; they are kept short so
// that endless input without blanks cannot grow a word without bound.
constexpr size_t MAX_WORD = 1024;
// Stands for an overlong word: it matches nothing and parses as nothing.
const std::string OVERLONG_WORD = "#";
// The longest line a command takes whole (a file path).
constexpr size_t MAX_LINE = 4096;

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

  // The next word if it stands on the line being read: false, with nothing
  // consumed but blanks, when the line (or the input) ends first. For the
  // optional argument of a command a manager sends alone on its line and
  // then waits for the answer.
  bool next_on_line(std::string& word) {
    word.clear();
    if (!buf) return false;
    int c = buf->sgetc();
    while (c != EOF && is_blank(c) && c != '\n' && c != '\r') c = buf->snextc();
    if (c == EOF || c == '\n' || c == '\r') return false;
    return next(word);
  }

  // The argument of a command that takes a whole line (a file path, which
  // may hold blanks): the rest of the command's line if it holds more than
  // blanks, otherwise the whole next line. Blanks at either end (a CR of a
  // CR LF line end among them) are dropped. False at the end of input with
  // no line read; an overlong line gives OVERLONG_WORD.
  bool line_argument(std::string& out) {
    bool any = rest_of_line(out);
    if (out.empty()) any = rest_of_line(out);
    return any;
  }

  // The next word upper-cased (ASCII letters only).
  bool next_upper(std::string& word) {
    if (!next(word)) return false;
    for (char& ch : word)
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return true;
  }

 private:
  // The characters up to the line end (consumed), trimmed of blanks; false
  // when the input ended before any character.
  bool rest_of_line(std::string& out) {
    out.clear();
    if (!buf) return false;
    int c = buf->sgetc();
    if (c == EOF) return false;
    bool overlong = false;
    for (; c != EOF && c != '\n'; c = buf->snextc()) {
      if (out.size() < MAX_LINE)
        out.push_back(char(c));
      else
        overlong = true;
    }
    if (c == '\n') buf->sbumpc();
    size_t first = 0, last = out.size();
    while (first < last && is_blank(out[first])) ++first;
    while (last > first && is_blank(out[last - 1])) --last;
    out = overlong ? OVERLONG_WORD : out.substr(first, last - first);
    return true;
  }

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
// more separator and a third integer, the owner field, stored in *owner (0
// when absent, -1 when negative, at most 1000). Numbers beyond the board's
// range are clamped to values just outside it. False for a malformed word.
bool parse_pair(const std::string& s, bool owner_allowed, int64_t& a, int64_t& b,
                int64_t* owner = nullptr) {
  size_t pos = 0;
  bool negative;
  uint64_t magnitude;
  int64_t xy[2];
  for (int i = 0; i < 2; ++i) {
    if (i == 1 && ++pos > s.size()) return false;  // the separator
    if (!parse_integer(s, pos, negative, magnitude)) return false;
    xy[i] = negative ? (magnitude == 0 ? 0 : -1) : int64_t(std::min<uint64_t>(magnitude, 1000));
  }
  int64_t field = 0;
  if (pos < s.size()) {
    if (!owner_allowed || ++pos >= s.size()) return false;
    if (!parse_integer(s, pos, negative, magnitude) || pos != s.size()) return false;
    field = negative ? -1 : int64_t(std::min<uint64_t>(magnitude, 1000));
  }
  a = xy[0], b = xy[1];
  if (owner) *owner = field;
  return true;
}

// A coordinate word (x, a separator, y, and in board lists an owner field,
// stored in *owner). Returns the move, or MOVE_NONE for a malformed word or a
// cell off the board in force: x runs over its width, y over its height.
Move parse_move(const std::string& s, bool owner_allowed, int64_t* owner = nullptr) {
  int64_t x, y;
  if (!parse_pair(s, owner_allowed, x, y, owner)) return MOVE_NONE;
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

// START and RECTSTART: a new game on an empty board of w by h cells, with no
// cell blocked.
void new_game(int w, int h) {
  Threads.set_size(w, h);
  Threads.blocked.clear();
  reply("OK");
}

// What a board list ended with.
enum ListEnd { LIST_DONE, LIST_INVALID, LIST_EOF };

// The colours of a board list's stones. The list is in play order, black
// first, and the owner fields of Gomocup's lists name each stone's side: 1 the
// side to move once the list is placed (under BOARD the engine's own stones),
// 2 the other; other fields (3 marks the stones of a finished line in some
// managers, and no field at all) name none. The first stone that names a side
// fixes which colour is which, as play order gives it, and while the fields
// alternate play order decides everything: a list whose fields alternate is
// placed exactly as without them, whatever its last field, so that no
// manager's game changes. Where a field names the colour that did not have
// the turn (a position with extra stones of one side, which board programs
// let people set up), a pass goes before the stone; the fields are then the
// only truth, and a pass after the last stone puts the side of field 1 to
// move.
class ListColours {
 public:
  // Whether a pass goes before a stone with this owner field.
  bool pass_before(int64_t field) {
    const Piece order = to_move();
    if (field != 1 && field != 2) return false;
    if (own == EMPTY) own = field == 1 ? order : ~order;
    const bool pass = (field == 1 ? own : ~own) != order;
    out_of_turn |= pass;
    return pass;
  }
  // Whether a pass goes after the last stone.
  bool pass_at_end() const { return out_of_turn && own != to_move(); }

 private:
  static Piece to_move() { return Threads.main()->board.side_to_move; }
  Piece own = EMPTY;  // the colour of field 1, once a stone names a side
  bool out_of_turn = false;  // a stone came out of play order
};

// A pass counts as a ply, and plies that reach the board's cell count read
// as a full board (a draw) to the search, which may then play no further
// stone without running past the move stack. So once the list holds a pass,
// its plies stay below the cell count; a list in play order never holds
// more plies than cells.
bool room_for_ply(int passes) {
  const Board& b = Threads.main()->board;
  return passes == 0 || b.move_count + 1 < b.width() * b.height();
}

// Resets the position and plays the list up to "DONE". A bad or occupied cell
// ends the command at that word, keeping the stones placed before it; so does
// a stone or pass that would leave the search no room.
ListEnd read_board_list(WordReader& reader, int& placed) {
  Threads.reset();
  placed = 0;
  ListColours colours;
  int passes = 0;
  auto place_pass = [&] {
    if (!room_for_ply(passes + 1)) return false;
    Threads.do_pass();
    ++passes;
    return true;
  };
  const char* const NO_ROOM = "ERROR too many stones out of turn for this board";
  std::string word;
  while (reader.next_upper(word)) {
    if (word == "DONE") {
      if (colours.pass_at_end() && !place_pass()) {
        reply(NO_ROOM);
        return LIST_INVALID;
      }
      return LIST_DONE;
    }
    int64_t field;
    Move m = parse_move(word, true, &field);
    if (m == MOVE_NONE || !Threads.is_empty(m)) {
      reply("ERROR invalid move");
      return LIST_INVALID;
    }
    if ((colours.pass_before(field) && !place_pass()) || !room_for_ply(passes)) {
      reply(NO_ROOM);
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

// The largest table HASH_SIZE gets now, as the base-2 logarithm of its size
// in KiB (rounded down): board programs offer the powers of two up to it.
int max_hash_size_log2() {
  int log2 = 10;  // 1 MiB, the smallest table
  for (uint64_t mb = TT.max_mb(); mb > 1; mb >>= 1) ++log2;
  return log2;
}

// YXHASHDUMP and YXHASHLOAD: the table to or from the file named on the
// rest of the line, or the next one. Either answers with a MESSAGE line; a
// file that cannot be loaded leaves the table as it was.
void hash_file(const std::string& cmd, const std::string& path) {
  if (path.empty() || path == OVERLONG_WORD) {
    reply("MESSAGE " + cmd + " needs a file path on the next line");
    return;
  }
  const TTFile::Game game{Threads.rule, Threads.width, Threads.height};
  const uint64_t kib = TT.size_mb * 1024;
  if (cmd == "YXHASHDUMP") {
    const std::string error = TTFile::dump(TT, game, path);
    reply(error.empty() ? "MESSAGE hash table of " + std::to_string(kib) + " KiB saved to " + path
                        : "MESSAGE hash table not saved: " + error);
    return;
  }
  const uint64_t held = TT.size_mb << 20;
  const std::string error = TTFile::load(TT, game, TT.max_mb(), Threads.table_room_mb(held), path);
  if (error.empty()) Threads.clear_history();
  reply(error.empty() ? "MESSAGE hash table of " + std::to_string(TT.size_mb * 1024) + " KiB loaded from " + path
                      : "MESSAGE hash table not loaded, it is as it was: " + error);
}

void show_hash_usage() {
  char percent[16];
  std::snprintf(percent, sizeof percent, "%.1f", TT.usage_percent());
  reply(std::string("MESSAGE hash usage ") + percent + "% of " + std::to_string(TT.size_mb * 1024) + " KiB");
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

// The rule numbers managers and board programs send. Gomocup's leagues send 0
// (freestyle), 1 (exactly five) and 4 (renju); the desktop board program
// sends 2 for renju, which in Gomocup's bit field would be the continuous-game
// bit that no manager we know of sends. 5 (freestyle with a swap after the
// first move) and 6 (swap2, played to exactly five) are the web board's
// opening rules: the swap is the business of the program that sends them, and
// the engine plays the game's rule. Anything else is no rule we play.
bool rule_of_number(int64_t n, Rule& r) {
  switch (n) {
    case 0: case 5: r = FREESTYLE; return true;
    case 1: case 6: r = EXACT_FIVE; return true;
    case 2: case 4: r = RENJU; return true;
    default: return false;
  }
}

// Keys board programs send that the engine takes without acting on them: a
// thread count for a threat search, symmetric lines for YXNBEST, an opening
// database.
bool is_ignored_key(const std::string& key) {
  return key == "VCTHREAD" || key == "NBESTSYM" || key == "USEDATABASE" || key == "DATABASE_READONLY";
}

bool is_board_program_key(const std::string& key) {
  return key == "CAUTION_FACTOR" || key == "PONDERING" || key == "START_DEPTH" ||
         key == "SHOW_DETAIL" || key == "STRENGTH" || is_ignored_key(key);
}

// The INFO keys of board programs, with their value read. A malformed value,
// or one out of range, is refused and changes nothing; a caution factor out
// of range puts the default area in force and says so.
void board_program_info(const std::string& key, const std::string& value) {
  if (is_ignored_key(key)) return;
  constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
  constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
  int64_t v = 0;
  const bool valid = key == "CAUTION_FACTOR" ? parse_whole(value, I64_MIN, I64_MAX, v)
                     : key == "PONDERING"    ? parse_whole(value, 0, 1, v)
                     : key == "START_DEPTH"  ? parse_whole(value, 1, 99, v)
                     : key == "SHOW_DETAIL"  ? parse_whole(value, 0, std::numeric_limits<uint32_t>::max(), v)
                                             : parse_whole(value, 0, 100, v);  // STRENGTH
  if (!valid) {
    reply("ERROR invalid value for " + key);
    return;
  }
  if (key == "CAUTION_FACTOR") {
    if (v < 0 || v >= CANDIDATE_AREAS) {
      reply("MESSAGE caution_factor " + value + " is not one of 0 to " + std::to_string(CANDIDATE_AREAS - 1) +
            ": the default " + std::to_string(DEFAULT_CANDIDATE_AREA) + " is used");
      v = DEFAULT_CANDIDATE_AREA;
    }
    Threads.set_candidate_area(int(v));
  } else if (key == "START_DEPTH")
    Threads.start_depth = int(v);
  else if (key == "SHOW_DETAIL")
    Threads.show_detail = uint32_t(v);
  else if (key == "STRENGTH")
    Threads.strength = int(v);
  // PONDERING: the engine thinks only when asked to move (tournaments
  // suspend it between moves anyway), so either value is taken as it is.
}

// INFO: a known key reads its value; an unknown key leaves it in the input.
// Returns false at the end of input.
bool info(WordReader& reader) {
  std::string key, value;
  if (!reader.next_upper(key)) return false;

  if (is_board_program_key(key)) {
    if (!reader.next(value)) return false;
    board_program_info(key, value);
    return true;
  }

  bool known = key == "HASH_SIZE" || key == "RULE" || key == "THREAD_NUM" ||
               key == "TIME_LEFT" || key == "TIMEOUT_MATCH" || key == "TIMEOUT_TURN" ||
               key == "TIME_INCREMENT" || key == "MAX_MEMORY" || key == "MAX_NODE" ||
               key == "MAX_DEPTH" || key == "SEED";
  if (!known) return true;
  if (!reader.next(value)) return false;

  constexpr int64_t I32_MIN = std::numeric_limits<int32_t>::min();
  constexpr int64_t I32_MAX = std::numeric_limits<int32_t>::max();
  constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
  constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
  int64_t v = 0;
  uint64_t u = 0;

  // Sizes and counts are unsigned; a depth and an increment cannot be negative.
  const bool is_unsigned = key == "HASH_SIZE" || key == "MAX_MEMORY" || key == "MAX_NODE" || key == "SEED";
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
    Time.max_node = u;
  else if (key == "SEED")
    Threads.seed = u;
  else if (key == "MAX_DEPTH")
    Time.max_depth = int(v);
  else if (key == "TIME_INCREMENT")
    Time.time_increment = v;
  else if (key == "RULE") {
    Rule r;
    if (rule_of_number(v, r))
      Threads.set_rule(r);
    else
      reply("ERROR unsupported rule");
  } else if (key == "THREAD_NUM") {
    if (v < 1 || v > MAX_THREADS)
      reply("ERROR thread number must be between 1 and " + std::to_string(MAX_THREADS));
    else
      Threads.set(size_t(v));
  } else if (key == "TIME_LEFT")
    Time.time_left = v;
  else if (key == "TIMEOUT_TURN")
    Time.timeout_turn = v;
  else {
    Time.timeout_match = v;
    Time.match_time_sent = true;
  }
  return true;
}

}  // namespace

void engine_init() {
  search_init();
  Threads.set(1);
  TT.resize(128);
  // Games against a handicapped engine differ from run to run unless INFO
  // seed fixes the draws.
  Threads.seed = mix64(uint64_t(now()));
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
      if (parse_whole(word, MIN_BOARD_SIDE, BOARD_SIDE, size))
        new_game(int(size), int(size));
      else
        reply("ERROR unsupported size");
    }

    else if (cmd == "RECTSTART") {
      int64_t w, h;
      if (!reader.next(word)) break;
      if (parse_pair(word, false, w, h) && valid_side(w) && valid_side(h))
        new_game(int(w), int(h));
      else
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

    // The move (or the pair, one a side) after which the value comes
    // nearest b, from the side to move's view; b is 0 when the line has no
    // number.
    else if (cmd == "YXBALANCEONE" || cmd == "YXBALANCETWO") {
      int64_t target = 0;
      if (reader.next_on_line(word) && !parse_whole(word, -SCORE_WIN, SCORE_WIN, target))
        reply("ERROR invalid value for " + cmd);
      else
        Threads.think_and_move(received, 1, cmd == "YXBALANCEONE" ? Task::BALANCE_ONE : Task::BALANCE_TWO,
                               int(target));
    }

    else if (cmd == "YXSEARCHDEFEND")
      Threads.think_and_move(received, 1, Task::DEFEND);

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

    else if (cmd == "YXHASHDUMP" || cmd == "YXHASHLOAD") {
      if (!reader.line_argument(word)) break;
      hash_file(cmd, word);
    }

    else if (cmd == "YXSHOWHASHUSAGE")
      show_hash_usage();

    else if (cmd == "YXSHOWINFO") {
      Threads.show_info = true;
      reply("MESSAGE INFO MAX_HASH_SIZE " + std::to_string(max_hash_size_log2()) + "\nMESSAGE INFO MAX_THREAD_NUM " +
            std::to_string(MAX_THREADS));
    }

    // Any other word is no command and is ignored.

    if (Threads.max_memory) check_memory();
  }

  Threads.stop_and_wait();
}
