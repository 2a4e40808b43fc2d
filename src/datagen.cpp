// Kestrune, a gomoku engine.
// datagen: self-play games for training, their file format, and the features
// of their positions.
#include "datagen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <streambuf>
#include <thread>
#include <tuple>

#include "board.h"
#include "misc.h"
#include "search.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace Datagen {

namespace {

constexpr uint32_t VERSION = 1;
constexpr uint32_t GAME_HEADER_BYTES = 32;
constexpr uint32_t PLY_BYTES = 4;
constexpr char FILE_TAG[4] = {'K', 'S', 'P', 'F'};
constexpr char GAME_TAG[4] = {'K', 'S', 'P', 'G'};

// ---------------------------------------------------------------------------
// Little-endian fields, whatever the host.

void put(std::string& buf, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) buf.push_back(char(v >> (8 * i) & 0xFF));
}
uint64_t get(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

// ---------------------------------------------------------------------------
// The games' randomness: splitmix64, the same numbers on every platform (the
// standard distributions are not).

struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return int(next() % uint64_t(n)); }
};

// The stream of game `index` in `shard` on a board and rule: distinct
// (shard, index) pairs of one seed, board and rule start from distinct
// states, and the same numbers on two boards or rules make unrelated games.
Rng game_rng(uint64_t seed, uint32_t shard, uint32_t index, int size, Rule rule) {
  Rng mix{seed ^ (uint64_t(size) << 8 | rule) * 0xD1B54A32D192ED03ull};
  return Rng{mix.next() ^ (uint64_t(shard) << 32 | index)};
}

// The pool prints every reply and report on standard output; a game played
// for data has nobody to tell.
struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c == EOF ? 0 : c; }
};

class SilentCout {
 public:
  SilentCout() : old_(std::cout.rdbuf(&null_)) {}
  ~SilentCout() { std::cout.rdbuf(old_); }

 private:
  NullBuffer null_;
  std::streambuf* old_;
};

// The pool set up for one game at a time under the settings, and put back as
// it was afterwards (the unit tests share the process with other users of
// the pool).
class EngineSetup {
 public:
  explicit EngineSetup(const SelfplaySettings& s)
      : time_(Time.timeout_turn, Time.timeout_match, Time.time_left, Time.time_increment, Time.max_node,
              Time.max_depth),
        threads_(Threads.thread_num), rule_(Threads.rule), width_(Threads.width), height_(Threads.height),
        hash_(TT.requested_mb), blocked_(Threads.blocked), show_info_(Threads.show_info), swap2_(Threads.swap2) {
    search_init();
    Threads.set(1);
    TT.resize(size_t(s.hash_mb));
    Threads.set_rule(s.rule);
    Threads.set_size(s.size, s.size);
    Threads.blocked.clear();
    Threads.show_info = Threads.swap2 = Threads.swap_allowed = false;
    Time.timeout_match = Time.time_left = 2147483647;
    Time.time_increment = 0;
    Time.max_depth = 0;
    // The bound of a turn is the turn's time less 50 ms of margin.
    Time.timeout_turn = s.nodes ? 2147483647 : int64_t(s.move_ms) + 50;
    Time.max_node = s.nodes;
  }
  ~EngineSetup() {
    std::tie(Time.timeout_turn, Time.timeout_match, Time.time_left, Time.time_increment, Time.max_node,
             Time.max_depth) = time_;
    Threads.set_rule(rule_);
    Threads.set_size(width_, height_);
    Threads.blocked = blocked_;
    Threads.show_info = show_info_, Threads.swap2 = swap2_;
    if (hash_) TT.resize(size_t(hash_));
    if (threads_) Threads.set(size_t(threads_));
  }

 private:
  std::tuple<int64_t, int64_t, int64_t, int64_t, uint64_t, int> time_;
  uint64_t threads_;
  Rule rule_;
  int width_, height_;
  uint64_t hash_;
  CellSet blocked_;
  bool show_info_, swap2_;
};

// A fresh start: no entry or killer of an earlier game or search steers the
// next one, so a game is the same whichever games a worker played before it.
void forget_everything() {
  Threads.reset();
  TT.clear();
  TT.generation = 0;
}

// Searches the pool's position as a move of the game would and plays the
// move; the move's value for the side that played it.
int16_t search_and_play() {
  Threads.think_and_move();
  Threads.main()->wait_for_search_finished();
  const Thread* best = Threads.result_thread();
  return best->rems.empty() ? 0 : best->rems.back().score;
}

// An opening: a few random stones around a point near the centre, black
// never on a foul. The stones fall uniformly in a square, so any symmetry of
// the board maps the openings onto equally likely ones: transforms are built
// in. An opening already decided, or one whose search value leaves either side
// far ahead, is drawn again; after many draws the most balanced one seen is
// kept.
std::vector<Move> pick_opening(const SelfplaySettings& s, Rng& rng) {
  constexpr int ATTEMPTS = 24;
  Board& b = Threads.main()->board;
  const int w = b.width(), h = b.height();
  std::vector<Move> best;
  int best_value = 1 << 30;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    forget_everything();
    const int stones = s.opening_min + rng.below(s.opening_max - s.opening_min + 1);
    const int cx = std::clamp(w / 2 + rng.below(5) - 2, 0, w - 1);
    const int cy = std::clamp(h / 2 + rng.below(5) - 2, 0, h - 1);
    const int x0 = std::max(0, cx - 3), x1 = std::min(w - 1, cx + 3);
    const int y0 = std::max(0, cy - 3), y1 = std::min(h - 1, cy + 3);
    std::vector<Move> moves;
    for (int tries = 0; int(moves.size()) < stones && tries < 1000; ++tries) {
      const Move m = make_move(x0 + rng.below(x1 - x0 + 1), y0 + rng.below(y1 - y0 + 1));
      if (b.cells[m] != EMPTY || Threads.is_foul(m)) continue;
      Threads.do_move(m);
      moves.push_back(m);
    }
    int plies = 0;
    if (b.check_wld(plies) != NO_RESULT) continue;
    const int n = b.move_count;
    const int value = std::abs(int(search_and_play()));
    while (b.move_count > n) Threads.undo_move();
    if (value < best_value) best_value = value, best = moves;
    if (value <= s.balance_limit) break;
  }
  return best;
}

// ---------------------------------------------------------------------------
// .npy arrays, written as they grow: the header has room for any shape and is
// written again with the final one when the array is closed.

class NpyWriter {
 public:
  bool open(const std::string& path, const char* descr, std::vector<size_t> inner) {
    descr_ = descr, inner_ = std::move(inner);
    out_.open(path, std::ios::binary | std::ios::trunc);
    write_header();
    return bool(out_);
  }
  template <typename T> void append(const T* p, size_t n) {
    out_.write(reinterpret_cast<const char*>(p), std::streamsize(n * sizeof(T)));
  }
  void add_rows(size_t n) { rows_ += n; }
  bool close() {
    out_.seekp(0);
    write_header();
    out_.close();
    return !out_.fail();
  }

 private:
  static constexpr size_t HEADER_BYTES = 128;
  void write_header() {
    // A shape of one dimension is "(n,)", of more "(n, m)".
    std::string dict = "{'descr': '";
    dict.append(descr_).append("', 'fortran_order': False, 'shape': (").append(std::to_string(rows_));
    dict += ',';
    for (size_t d : inner_) dict.append(" ").append(std::to_string(d)).append(",");
    if (!inner_.empty()) dict.pop_back();
    dict += "), }";
    dict.resize(HEADER_BYTES - 10 - 1, ' ');
    dict += '\n';
    std::string head = "\x93NUMPY";
    head += char(1), head += char(0);
    put(head, HEADER_BYTES - 10, 2);
    out_.write(head.data(), std::streamsize(head.size()));
    out_.write(dict.data(), std::streamsize(dict.size()));
  }
  std::ofstream out_;
  std::string descr_;
  std::vector<size_t> inner_;
  size_t rows_ = 0;
};

double cpu_seconds() {
  double t = double(std::clock()) / CLOCKS_PER_SEC;
#ifndef _WIN32
  rusage ru{};
  if (getrusage(RUSAGE_CHILDREN, &ru) == 0)
    t += double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
#endif
  return t;
}

// Plays games first, first + step, ... below s.games into path.
bool play_games(const SelfplaySettings& s, uint32_t first, uint32_t step, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  write_file_header(out);
  for (uint32_t i = first; i < uint32_t(s.games); i += step) write_game(out, play_game(s, i));
  out.close();
  return !out.fail();
}

}  // namespace

// ===========================================================================
// Playing

Game play_game(const SelfplaySettings& s, uint32_t index) {
  EngineSetup setup(s);
  SilentCout silent;
  Rng rng = game_rng(s.seed, s.shard, index, s.size, s.rule);

  Game g;
  g.rule = s.rule, g.width = g.height = s.size;
  g.nodes = s.nodes, g.seed = s.seed, g.shard = s.shard, g.index = index;

  const std::vector<Move> opening = pick_opening(s, rng);
  forget_everything();
  for (Move m : opening) {
    Threads.do_move(m);
    g.plies.push_back({uint8_t(move_x(m)), uint8_t(move_y(m)), 0});
  }
  g.opening = int(opening.size());

  Board& b = Threads.main()->board;
  const int cap = s.max_plies > 0 ? std::min(s.max_plies, s.size * s.size) : s.size * s.size;
  for (;;) {
    if (b.move_count >= cap) {
      g.result = DRAWN, g.end = b.move_count >= s.size * s.size ? END_FULL_BOARD : END_DRAW_CAP;
      break;
    }
    const Piece mover = b.side_to_move;
    const int n = b.move_count;
    const int16_t value = search_and_play();
    if (b.move_count != n + 1) {  // no move: nothing left to play
      g.result = DRAWN, g.end = END_FULL_BOARD;
      break;
    }
    const Move m = b.last_move();
    g.plies.push_back({uint8_t(move_x(m)), uint8_t(move_y(m)), value});
    const int r = b.check_wld_already();
    if (r == NO_RESULT) continue;
    g.result = r == BLACK ? BLACK_WON : r == WHITE ? WHITE_WON : DRAWN;
    g.end = r == DRAW ? END_FULL_BOARD : r == int(mover) ? END_FIVE : END_FOUL;
    break;
  }
  return g;
}

bool selfplay(const SelfplaySettings& s, std::ostream& out, std::ostream& err) {
  if (s.out.empty()) return err << "ERROR no output file (--out)" << std::endl, false;
  if (s.games < 1) return err << "ERROR --games must be at least 1" << std::endl, false;
  if (s.size < MIN_BOARD_SIDE || s.size > BOARD_SIDE)
    return err << "ERROR --size must be " << MIN_BOARD_SIDE << ".." << BOARD_SIDE << std::endl, false;
  if (s.rule != FREESTYLE && s.rule != EXACT_FIVE && s.rule != RENJU)
    return err << "ERROR --rule must be 0, 1 or 4" << std::endl, false;
  if (s.nodes == 0 && s.move_ms <= 0) return err << "ERROR a move needs --nodes or --ms" << std::endl, false;
  if (s.opening_min < 1 || s.opening_max < s.opening_min || s.opening_max > 40)
    return err << "ERROR bad opening stone counts" << std::endl, false;

  int workers = s.workers > 0 ? s.workers : int(std::max(1u, std::thread::hardware_concurrency()));
  workers = std::min(workers, s.games);
  // A fork copies the calling thread alone: a process whose pool already has
  // threads plays its games itself.
  if (Threads.thread_num != 0) workers = 1;
#ifdef _WIN32
  workers = 1;  // no fork: the games are played one after the other
#endif
  // Built once here, the tables are shared by the workers' copies.
  Patterns::init();
  if (s.rule != FREESTYLE && s.size > Patterns::SHORT_EXACT_RUN) Patterns::init_exact_long();

  const int64_t start = now();
  const double cpu_start = cpu_seconds();
  if (workers == 1) {
    if (!play_games(s, 0, 1, s.out)) return err << "ERROR cannot write " << s.out << std::endl, false;
  } else {
#ifndef _WIN32
    std::cout.flush(), std::cerr.flush();
    std::vector<pid_t> pids;
    auto part = [&](int k) { return s.out + ".part" + std::to_string(k); };
    for (int k = 0; k < workers; ++k) {
      const pid_t pid = fork();
      if (pid == 0) _exit(play_games(s, uint32_t(k), uint32_t(workers), part(k)) ? 0 : 1);
      if (pid < 0) {
        err << "ERROR cannot start a worker" << std::endl;
        break;
      }
      pids.push_back(pid);
    }
    bool ok = int(pids.size()) == workers;
    for (pid_t pid : pids) {
      int status = 0;
      ok &= waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Worker k holds games k, k + workers, ...: merged back in index order.
    std::vector<std::vector<Game>> parts(static_cast<size_t>(workers));
    std::string error;
    for (int k = 0; k < workers && ok; ++k) {
      std::ifstream in(part(k), std::ios::binary);
      ok = read_games(in, parts[size_t(k)], error);
    }
    for (int k = 0; k < workers; ++k) std::remove(part(k).c_str());
    if (!ok) return err << "ERROR a worker failed " << error << std::endl, false;
    std::ofstream f(s.out, std::ios::binary | std::ios::trunc);
    write_file_header(f);
    for (int i = 0; i < s.games; ++i) write_game(f, parts[size_t(i % workers)][size_t(i / workers)]);
    f.close();
    if (f.fail()) return err << "ERROR cannot write " << s.out << std::endl, false;
#endif
  }
  const double wall = double(now() - start + 1) / 1000, cpu = cpu_seconds() - cpu_start;

  std::ifstream in(s.out, std::ios::binary);
  std::vector<Game> games;
  std::string error;
  if (!read_games(in, games, error)) return err << "ERROR " << error << std::endl, false;
  size_t searched = 0;
  int wins[3] = {};
  for (const Game& g : games) searched += g.plies.size() - size_t(g.opening), ++wins[g.result];
  out << "games " << games.size() << " (black " << wins[BLACK_WON] << ", white " << wins[WHITE_WON]
      << ", drawn " << wins[DRAWN] << ")  positions searched " << searched << "  workers " << workers
      << "  wall " << wall << " s  cpu " << cpu << " s  games/min " << double(games.size()) * 60 / wall
      << "  positions/s " << double(searched) / wall << std::endl;
  return true;
}

// ===========================================================================
// Game files

void write_file_header(std::ostream& out) {
  std::string buf(FILE_TAG, 4);
  put(buf, VERSION, 4), put(buf, GAME_HEADER_BYTES, 4), put(buf, PLY_BYTES, 4);
  out.write(buf.data(), std::streamsize(buf.size()));
}

void write_game(std::ostream& out, const Game& g) {
  std::string buf(GAME_TAG, 4);
  put(buf, uint32_t(g.rule), 1), put(buf, uint32_t(g.width), 1), put(buf, uint32_t(g.height), 1);
  put(buf, g.result, 1);
  put(buf, g.plies.size(), 2), put(buf, uint32_t(g.opening), 1), put(buf, g.end, 1);
  put(buf, g.nodes, 4), put(buf, g.seed, 8), put(buf, g.shard, 4), put(buf, g.index, 4);
  for (const Ply& p : g.plies) put(buf, p.x, 1), put(buf, p.y, 1), put(buf, uint16_t(p.value), 2);
  out.write(buf.data(), std::streamsize(buf.size()));
}

bool read_games(std::istream& in, std::vector<Game>& games, std::string& error) {
  unsigned char h[GAME_HEADER_BYTES];
  bool seen_file_header = false;
  for (;;) {
    in.read(reinterpret_cast<char*>(h), 4);
    if (in.gcount() == 0) break;
    if (in.gcount() != 4) return error = "truncated record", false;
    if (std::memcmp(h, FILE_TAG, 4) == 0) {
      in.read(reinterpret_cast<char*>(h + 4), 12);
      if (in.gcount() != 12) return error = "truncated file header", false;
      if (get(h + 4, 4) != VERSION || get(h + 8, 4) != GAME_HEADER_BYTES || get(h + 12, 4) != PLY_BYTES)
        return error = "unknown version " + std::to_string(get(h + 4, 4)), false;
      seen_file_header = true;
      continue;
    }
    if (!seen_file_header) return error = "not a game file", false;
    if (std::memcmp(h, GAME_TAG, 4) != 0) return error = "bad record tag", false;
    in.read(reinterpret_cast<char*>(h + 4), GAME_HEADER_BYTES - 4);
    if (in.gcount() != GAME_HEADER_BYTES - 4) return error = "truncated game header", false;
    Game g;
    g.rule = Rule(h[4]), g.width = h[5], g.height = h[6];
    g.result = GameResult(h[7]);
    const size_t plies = size_t(get(h + 8, 2));
    g.opening = h[10], g.end = GameEnd(h[11]);
    g.nodes = uint32_t(get(h + 12, 4)), g.seed = get(h + 16, 8);
    g.shard = uint32_t(get(h + 24, 4)), g.index = uint32_t(get(h + 28, 4));
    if ((g.rule != FREESTYLE && g.rule != EXACT_FIVE && g.rule != RENJU) || g.width < MIN_BOARD_SIDE ||
        g.width > BOARD_SIDE || g.height < MIN_BOARD_SIDE || g.height > BOARD_SIDE || g.result > DRAWN ||
        g.end > END_FOUL || plies > size_t(g.width * g.height) || size_t(g.opening) > plies)
      return error = "bad game header", false;
    std::string body(plies * PLY_BYTES, '\0');
    in.read(body.data(), std::streamsize(body.size()));
    if (size_t(in.gcount()) != body.size()) return error = "truncated game", false;
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    g.plies.resize(plies);
    for (size_t i = 0; i < plies; ++i, p += PLY_BYTES)
      g.plies[i] = {p[0], p[1], int16_t(uint16_t(get(p + 2, 2)))};
    games.push_back(std::move(g));
  }
  return true;
}

// ===========================================================================
// Replaying and features

std::string replay(const Game& g, Board& b, const std::function<void(Board&, int)>& on_position) {
  if (g.rule != FREESTYLE && std::max(g.width, g.height) > Patterns::SHORT_EXACT_RUN)
    Patterns::init_exact_long();
  b.set_size(g.width, g.height);
  b.set_rule(g.rule);
  for (size_t i = 0; i < g.plies.size(); ++i) {
    if (b.check_wld_already() != NO_RESULT) return "ply " + std::to_string(i) + ": the game was over";
    const Ply& p = g.plies[i];
    if (p.x >= g.width || p.y >= g.height) return "ply " + std::to_string(i) + ": off the board";
    const Move m = make_move(p.x, p.y);
    if (b.cells[m] != EMPTY) return "ply " + std::to_string(i) + ": an occupied cell";
    // A foul ends a renju game: black plays one only when nothing else is
    // left (the last cells of a full board), and loses by it.
    const bool last = i + 1 == g.plies.size();
    if (b.side_to_move == BLACK && !(last && g.end == END_FOUL) && b.is_foul(m))
      return "ply " + std::to_string(i) + ": black on a foul";
    if (on_position) on_position(b, int(i));
    b.do_move(m);
  }
  const int r = b.check_wld_already();
  const int want = g.result == BLACK_WON ? int(BLACK) : g.result == WHITE_WON ? int(WHITE) : DRAW;
  if (g.end == END_DRAW_CAP) return r == NO_RESULT && g.result == DRAWN ? "" : "a capped game that was over";
  return r == want ? "" : "the final position does not give the recorded result";
}

void combo_counts(const Board& b, Piece c, uint16_t (&counts)[COMBO_NB]) {
  std::fill(std::begin(counts), std::end(counts), uint16_t(0));
  for (int x = 0; x < b.width(); ++x)
    for (int y = 0; y < b.height(); ++y) {
      const Move m = make_move(x, y);
      if (b.cells[m] == EMPTY) ++counts[ComboOf[b.cell_key[c][m]]];
    }
}

// The arrays, in out_dir:
//   games.npy      int64 (G, 10)  seed, shard, index, rule, width, height,
//                                 plies, result (0 black won, 1 white won,
//                                 2 draw), nodes a move, opening plies
//   meta.npy       int32 (N, 8)   game (row of games.npy), ply (stones on the
//                                 board), rule, width, height, result for the
//                                 side to move (2 won, 1 draw, 0 lost), the
//                                 search's value for the side to move, the
//                                 side to move (0 black, 1 white)
//   classes.npy    int16 (N, 2, 20)  cell class counts of the side to move,
//                                 then of the other side (C_NONE's left 0)
//   combo_ptr.npy  int64 (N + 1)  row i's entries are [ptr[i], ptr[i+1])
//   combo_idx.npy  uint16 (nnz)   side * 715 + combination (side 0: the side
//                                 to move), ascending within a row
//   combo_cnt.npy  uint16 (nnz)   empty cells of that combination
// A position is written when it is past the opening and open (the board
// finds no five made or forced within three plies); its value is the one the
// game recorded for the move played from it.
bool write_features(const std::string& in_path, const std::string& out_dir, std::ostream& out,
                    std::ostream& err) {
  std::ifstream in(in_path, std::ios::binary);
  if (!in) return err << "ERROR cannot read " << in_path << std::endl, false;
  std::vector<Game> games;
  std::string error;
  if (!read_games(in, games, error)) return err << "ERROR " << in_path << ": " << error << std::endl, false;
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);

  NpyWriter games_npy, meta, classes, ptr, idx, cnt;
  auto path = [&](const char* name) { return (std::filesystem::path(out_dir) / name).string(); };
  if (!games_npy.open(path("games.npy"), "<i8", {10}) || !meta.open(path("meta.npy"), "<i4", {8}) ||
      !classes.open(path("classes.npy"), "<i2", {2, CLASS_NB}) || !ptr.open(path("combo_ptr.npy"), "<i8", {}) ||
      !idx.open(path("combo_idx.npy"), "<u2", {}) || !cnt.open(path("combo_cnt.npy"), "<u2", {}))
    return err << "ERROR cannot write into " << out_dir << std::endl, false;

  auto b = std::make_unique<Board>();
  int64_t nnz = 0;
  ptr.append(&nnz, 1), ptr.add_rows(1);
  size_t positions = 0;
  std::vector<uint16_t> row_idx, row_cnt;
  for (size_t gi = 0; gi < games.size(); ++gi) {
    const Game& g = games[gi];
    const int64_t grow[10] = {int64_t(g.seed), g.shard, g.index, g.rule, g.width, g.height,
                              int64_t(g.plies.size()), g.result, g.nodes, g.opening};
    games_npy.append(grow, 10), games_npy.add_rows(1);
    const std::string bad = replay(g, *b, [&](Board& pos, int i) {
      int plies = 0;
      if (i < g.opening || pos.check_wld(plies) != NO_RESULT) return;
      const Piece us = pos.side_to_move, them = pos.opponent;
      const int result = g.result == DRAWN ? 1 : (g.result == BLACK_WON) == (us == BLACK) ? 2 : 0;
      const int32_t mrow[8] = {int32_t(gi), pos.move_count, int32_t(g.rule), g.width, g.height,
                               result, g.plies[size_t(i)].value, int32_t(us)};
      meta.append(mrow, 8), meta.add_rows(1);
      int16_t cls[2][CLASS_NB];
      for (int side = 0; side < 2; ++side) {
        std::copy_n(pos.class_count[pos.move_count][side == 0 ? us : them], CLASS_NB, cls[side]);
        cls[side][C_NONE] = 0;
      }
      classes.append(&cls[0][0], 2 * CLASS_NB), classes.add_rows(1);
      row_idx.clear(), row_cnt.clear();
      uint16_t counts[COMBO_NB];
      for (int side = 0; side < 2; ++side) {
        combo_counts(pos, side == 0 ? us : them, counts);
        for (int k = 0; k < COMBO_NB; ++k)
          if (counts[k]) row_idx.push_back(uint16_t(side * COMBO_NB + k)), row_cnt.push_back(counts[k]);
      }
      idx.append(row_idx.data(), row_idx.size()), idx.add_rows(row_idx.size());
      cnt.append(row_cnt.data(), row_cnt.size()), cnt.add_rows(row_cnt.size());
      nnz += int64_t(row_idx.size());
      ptr.append(&nnz, 1), ptr.add_rows(1);
      ++positions;
    });
    if (!bad.empty()) return err << "ERROR game " << gi << ": " << bad << std::endl, false;
  }
  // Every file is closed, whether or not one before it failed.
  const bool closed[] = {games_npy.close(), meta.close(), classes.close(), ptr.close(), idx.close(), cnt.close()};
  if (!std::all_of(std::begin(closed), std::end(closed), [](bool ok) { return ok; }))
    return err << "ERROR cannot write into " << out_dir << std::endl, false;
  out << "games " << games.size() << "  positions " << positions << "  entries " << nnz << std::endl;
  return true;
}

// ===========================================================================
// The subcommands

namespace {

bool parse_number(const char* s, int64_t lo, int64_t hi, int64_t& v) {
  char* end = nullptr;
  errno = 0;
  const long long x = std::strtoll(s, &end, 10);
  if (errno || end == s || *end || x < lo || x > hi) return false;
  v = x;
  return true;
}

const char* SelfplayUsage =
    "usage: pbrain-kestrune selfplay --out FILE [--games N] [--seed S] [--shard K] [--workers W]\n"
    "         [--nodes N | --ms T] [--size 15|20] [--rule 0|1|4] [--max-plies N] [--hash MB]\n"
    "         [--opening MIN MAX] [--balance V]\n";

}  // namespace

int selfplay_main(int argc, char* argv[]) {
  SelfplaySettings s;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    auto value = [&](int64_t lo, int64_t hi, auto& field) {
      int64_t v;
      if (i + 1 >= argc || !parse_number(argv[++i], lo, hi, v)) return false;
      field = decltype(+field)(v);
      return true;
    };
    bool ok = true;
    if (opt == "--out" && i + 1 < argc) s.out = argv[++i];
    else if (opt == "--games") ok = value(1, 100000000, s.games);
    else if (opt == "--seed") {
      // The whole unsigned range.
      char* end = nullptr;
      ok = i + 1 < argc && (s.seed = std::strtoull(argv[++i], &end, 10), *end == 0 && end != argv[i]);
    } else if (opt == "--shard") ok = value(0, 0xFFFFFFFFll, s.shard);
    else if (opt == "--workers") ok = value(0, 1024, s.workers);
    else if (opt == "--nodes") ok = value(0, 0xFFFFFFFFll, s.nodes);
    else if (opt == "--ms") {
      ok = value(1, 10000000, s.move_ms);
      s.nodes = 0;
    } else if (opt == "--size") ok = value(MIN_BOARD_SIDE, BOARD_SIDE, s.size);
    else if (opt == "--rule") {
      int r = 0;
      ok = value(0, 4, r) && (r == 0 || r == 1 || r == 4);
      s.rule = Rule(r);
    } else if (opt == "--max-plies") ok = value(0, MAX_PLIES, s.max_plies);
    else if (opt == "--hash") ok = value(1, 4096, s.hash_mb);
    else if (opt == "--opening") ok = value(1, 40, s.opening_min) && value(1, 40, s.opening_max);
    else if (opt == "--balance") ok = value(0, 32000, s.balance_limit);
    else ok = false;
    if (!ok) {
      std::cerr << "ERROR bad option " << opt << "\n" << SelfplayUsage;
      return 2;
    }
  }
  return selfplay(s, std::cout, std::cerr) ? 0 : 1;
}

int features_main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: pbrain-kestrune datagen-features GAMES OUT_DIR\n";
    return 2;
  }
  return write_features(argv[1], argv[2], std::cout, std::cerr) ? 0 : 1;
}

}  // namespace Datagen
