#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "datagen.h"
#include "random_play.h"

namespace fs = std::filesystem;
using namespace Datagen;

namespace {

SelfplaySettings small(Rule rule = FREESTYLE, int size = 15) {
  SelfplaySettings s;
  s.nodes = 300;
  s.rule = rule;
  s.size = size;
  s.hash_mb = 1;
  s.seed = 7;
  return s;
}

bool same_game(const Game& a, const Game& b) {
  if (a.rule != b.rule || a.width != b.width || a.height != b.height || a.result != b.result || a.end != b.end ||
      a.opening != b.opening || a.nodes != b.nodes || a.seed != b.seed || a.shard != b.shard ||
      a.index != b.index || a.plies.size() != b.plies.size())
    return false;
  for (size_t i = 0; i < a.plies.size(); ++i)
    if (a.plies[i].x != b.plies[i].x || a.plies[i].y != b.plies[i].y || a.plies[i].value != b.plies[i].value)
      return false;
  return true;
}

std::string bytes_of(const std::vector<Game>& games, bool header = true) {
  std::ostringstream out;
  if (header) write_file_header(out);
  for (const Game& g : games) write_game(out, g);
  return out.str();
}

// A directory of its own under the system's temporary one, removed after.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("kestrune-datagen-" + std::to_string(std::random_device{}()));
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The empty cells of each class for c, folded from the combination counts.
std::vector<int> classes_from_combos(const uint16_t (&counts)[COMBO_NB]) {
  std::vector<int> cls(CLASS_NB, 0);
  for (int k = 0; k < COMBO_NB; ++k) cls[ClassOf[ComboOf.key_of[k]]] += counts[k];
  return cls;
}

// A .npy array as its shape and raw data.
struct Npy {
  std::vector<size_t> shape;
  std::string data;
};
Npy load_npy(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Npy a;
  EXPECT_EQ(all.compare(0, 6, "\x93NUMPY"), 0);
  const size_t header = 10 + size_t(uint8_t(all[8])) + 256 * size_t(uint8_t(all[9]));
  const std::string dict = all.substr(10, header - 10);
  std::istringstream shape(dict.substr(dict.find("'shape': (") + 10));
  size_t d;
  char sep;
  while (shape >> d) {
    a.shape.push_back(d);
    shape >> sep;
  }
  a.data = all.substr(header);
  return a;
}

}  // namespace

// Folding a key by its directions: every arrangement of the same four line
// types lands on one combination, the numbering is the lexicographic one of
// the sorted types, and a combination's class is that of each of its keys.
TEST(Combos, FoldTheFourDirections) {
  std::set<int> seen;
  for (int key = 0; key < KEY_NB; ++key) {
    const int c = ComboOf[key];
    ASSERT_LT(c, COMBO_NB);
    seen.insert(c);
    int t[4] = {key % 10, key / 10 % 10, key / 100 % 10, key / 1000};
    std::sort(t, t + 4);
    do {
      EXPECT_EQ(ComboOf[t[0] + t[1] * 10 + t[2] * 100 + t[3] * 1000], c) << key;
    } while (std::next_permutation(t, t + 4));
    EXPECT_EQ(ClassOf[key], ClassOf[ComboOf.key_of[c]]) << key;
  }
  EXPECT_EQ(seen.size(), size_t(COMBO_NB));
  for (int i = 0; i < COMBO_NB; ++i) EXPECT_EQ(ComboOf[ComboOf.key_of[i]], i);
  // (a, b, c, d) ascending, read as the number dcba, orders the combinations.
  auto sorted_number = [](int key) { return key % 10 * 1000 + key / 10 % 10 * 100 + key / 100 % 10 * 10 + key / 1000; };
  for (int i = 1; i < COMBO_NB; ++i)
    EXPECT_LT(sorted_number(ComboOf.key_of[i - 1]), sorted_number(ComboOf.key_of[i]));
  EXPECT_EQ(ComboOf.key_of[0], 0);
  EXPECT_EQ(ComboOf.key_of[COMBO_NB - 1], 9999);
}

// A game is a function of its seed, shard and index: played twice it is the
// same, and another shard or index gives another game.
TEST(Selfplay, GamesAreDeterminedBySeedShardAndIndex) {
  SelfplaySettings s = small();
  const Game a = play_game(s, 0);
  EXPECT_TRUE(same_game(a, play_game(s, 0)));
  EXPECT_FALSE(same_game(a, play_game(s, 1)));
  s.shard = 1;
  const Game other_shard = play_game(s, 0);
  EXPECT_EQ(other_shard.shard, 1u);
  std::vector<Move> first, second;
  for (const Ply& p : a.plies) first.push_back(make_move(p.x, p.y));
  for (const Ply& p : other_shard.plies) second.push_back(make_move(p.x, p.y));
  EXPECT_NE(first, second);
  // Every game starts from a few random stones, then the search's moves.
  EXPECT_GE(a.opening, s.opening_min);
  EXPECT_LE(a.opening, s.opening_max);
  EXPECT_GT(a.plies.size(), size_t(a.opening));
}

// The whole file writer: the same settings make the same bytes.
TEST(Selfplay, FilesAreReproducible) {
  TempDir dir;
  SelfplaySettings s = small();
  s.games = 3;
  s.workers = 1;
  std::ostringstream log, err;
  s.out = (dir.path / "a.bin").string();
  ASSERT_TRUE(selfplay(s, log, err)) << err.str();
  s.out = (dir.path / "b.bin").string();
  ASSERT_TRUE(selfplay(s, log, err)) << err.str();
  std::ifstream a(dir.path / "a.bin", std::ios::binary), b(dir.path / "b.bin", std::ios::binary);
  const std::string sa((std::istreambuf_iterator<char>(a)), {}), sb((std::istreambuf_iterator<char>(b)), {});
  EXPECT_EQ(sa, sb);
  std::istringstream in(sa);
  std::vector<Game> games;
  std::string error;
  ASSERT_TRUE(read_games(in, games, error)) << error;
  ASSERT_EQ(games.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(games[i].index, i);
  EXPECT_NE(log.str().find("games 3"), std::string::npos);
  // Settings that cannot make a game are refused with a reason.
  s.nodes = 0, s.move_ms = 0;
  EXPECT_FALSE(selfplay(s, log, err));
  EXPECT_NE(err.str().find("ERROR"), std::string::npos);
}

// Games of every rule go through the file unchanged and replay to legal
// positions with their recorded results; under renju black never plays a
// foul. Two files concatenated read as one.
TEST(GameFile, RoundTripsAndReplays) {
  std::vector<Game> games;
  for (auto [rule, size] : {std::pair{FREESTYLE, 15}, {RENJU, 15}, {RENJU, 15}, {EXACT_FIVE, 20}}) {
    SelfplaySettings s = small(rule, size);
    games.push_back(play_game(s, uint32_t(games.size())));
  }
  const std::string bytes = bytes_of(games);
  std::istringstream in(bytes + bytes);
  std::vector<Game> back;
  std::string error;
  ASSERT_TRUE(read_games(in, back, error)) << error;
  ASSERT_EQ(back.size(), 2 * games.size());
  auto b = std::make_unique<Board>();
  for (size_t i = 0; i < back.size(); ++i) {
    const Game& g = back[i];
    EXPECT_TRUE(same_game(g, games[i % games.size()])) << i;
    EXPECT_EQ(replay(g, *b), "") << i;
    EXPECT_NE(g.end, END_FOUL);
    EXPECT_EQ(b->width(), g.width);
    EXPECT_EQ(b->rule(), g.rule);
  }

  // A replay catches a game that does not hold.
  Game moved = games[0];
  moved.plies.back() = moved.plies.front();
  EXPECT_NE(replay(moved, *b).find("occupied"), std::string::npos);
  Game other_result = games[0];
  other_result.result = other_result.result == DRAWN ? BLACK_WON : DRAWN;
  EXPECT_NE(replay(other_result, *b), "");
  Game cut = games[0];
  cut.plies.pop_back();
  if (cut.end == END_FIVE) {
    EXPECT_NE(replay(cut, *b), "");
  }
}

// Under renju black plays a foul only when no other cell is left, and loses
// by it: a game may end so, and only so. Black's sixth stone on a row is an
// overline.
TEST(GameFile, AFoulEndsARenjuGameOnlyAsItsLastMove) {
  Game g;
  g.rule = RENJU, g.width = g.height = 15, g.opening = 0;
  g.result = WHITE_WON, g.end = END_FOUL;
  for (auto [x, y] : {std::pair{0, 0}, {0, 5}, {1, 0}, {1, 5}, {2, 0}, {8, 8}, {4, 0}, {10, 10}, {5, 0}, {12, 12}, {3, 0}})
    g.plies.push_back({uint8_t(x), uint8_t(y), 0});
  auto b = std::make_unique<Board>();
  EXPECT_EQ(replay(g, *b), "");

  Game as_five = g;  // the same foul, recorded as another ending
  as_five.end = END_FIVE;
  EXPECT_NE(replay(as_five, *b).find("black on a foul"), std::string::npos);
  Game played_on = g;  // a foul before the last move
  played_on.plies.push_back({14, 14, 0});
  EXPECT_NE(replay(played_on, *b).find("black on a foul"), std::string::npos);
  Game freestyle = g;  // no foul outside renju: six stones are a win there
  freestyle.rule = FREESTYLE, freestyle.result = BLACK_WON, freestyle.end = END_FIVE;
  EXPECT_EQ(replay(freestyle, *b), "");
}

TEST(GameFile, RejectsMalformedFiles) {
  const Game g = play_game(small(), 0);
  const std::string good = bytes_of({g});
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string wrong_version = good;
  wrong_version[4] = 2;
  std::string bad_rule = good;
  bad_rule[16 + 4] = 3;
  const Case cases[] = {
      {"no file header", bytes_of({g}, false)},
      {"truncated game", good.substr(0, good.size() - 2)},
      {"truncated header", good.substr(0, 16 + 20)},
      {"bad tag", good + "XXXX"},
      {"unknown version", wrong_version},
      {"bad rule", bad_rule},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.bytes);
    std::vector<Game> games;
    std::string error;
    EXPECT_FALSE(read_games(in, games, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// The combination counts agree with the board's own class counts on every
// position of random games of each rule, and count every empty cell.
TEST(Features, CombinationsAgreeWithTheBoardsClassCounts) {
  std::mt19937 rng(11);
  int positions = 0;
  for (Rule rule : {FREESTYLE, EXACT_FIVE, RENJU}) {
    auto b = std::make_unique<Board>();
    use_rule(*b, rule);
    for (int game = 0; game < 4; ++game) {
      b->reset();
      while (b->check_wld_already() == NO_RESULT) {
        const Move m = random_move(*b, rng);
        if (m == MOVE_NONE) break;
        b->do_move(m);
        for (Piece c : {BLACK, WHITE}) {
          uint16_t counts[COMBO_NB];
          combo_counts(*b, c, counts);
          const std::vector<int> cls = classes_from_combos(counts);
          for (int k = C_FIVE; k < CLASS_NB; ++k)
            ASSERT_EQ(cls[k], b->class_count[b->move_count][c][k]) << "rule " << rule << " class " << k;
          int empty = 0;
          for (int k = 0; k < COMBO_NB; ++k) empty += counts[k];
          ASSERT_EQ(empty, b->width() * b->height() - b->move_count);
        }
        ++positions;
      }
    }
  }
  EXPECT_GT(positions, 12 * 10);  // the games were played
}

// The feature arrays of a game file: one row per open position past the
// opening, the class counts of the side to move first, and combination rows
// that fold back into those class counts.
TEST(Features, ArraysHoldTheReplayedPositions) {
  TempDir dir;
  std::vector<Game> games = {play_game(small(), 0), play_game(small(RENJU), 1)};
  {
    std::ofstream f(dir.path / "games.bin", std::ios::binary);
    f << bytes_of(games);
  }
  std::ostringstream log, err;
  ASSERT_TRUE(write_features((dir.path / "games.bin").string(), (dir.path / "f").string(), log, err)) << err.str();

  const Npy meta = load_npy(dir.path / "f" / "meta.npy"), classes = load_npy(dir.path / "f" / "classes.npy");
  const Npy ptr = load_npy(dir.path / "f" / "combo_ptr.npy"), idx = load_npy(dir.path / "f" / "combo_idx.npy");
  const Npy cnt = load_npy(dir.path / "f" / "combo_cnt.npy"), gnpy = load_npy(dir.path / "f" / "games.npy");
  ASSERT_EQ(gnpy.shape, (std::vector<size_t>{2, 10}));
  const size_t n = meta.shape[0];
  ASSERT_EQ(meta.shape, (std::vector<size_t>{n, 8}));
  ASSERT_EQ(classes.shape, (std::vector<size_t>{n, 2, size_t(CLASS_NB)}));
  ASSERT_EQ(ptr.shape, (std::vector<size_t>{n + 1}));
  const auto* m = reinterpret_cast<const int32_t*>(meta.data.data());
  const auto* cl = reinterpret_cast<const int16_t*>(classes.data.data());
  const auto* p = reinterpret_cast<const int64_t*>(ptr.data.data());
  const auto* ix = reinterpret_cast<const uint16_t*>(idx.data.data());
  const auto* ct = reinterpret_cast<const uint16_t*>(cnt.data.data());
  ASSERT_EQ(idx.shape[0], size_t(p[n]));

  // The same positions, replayed here.
  size_t row = 0;
  auto b = std::make_unique<Board>();
  for (size_t gi = 0; gi < games.size(); ++gi) {
    const Game& g = games[gi];
    ASSERT_EQ(replay(g, *b, [&](Board& pos, int i) {
                int plies = 0;
                if (i < g.opening || pos.check_wld(plies) != NO_RESULT) return;
                ASSERT_LT(row, n);
                const int32_t* r = m + row * 8;
                EXPECT_EQ(r[0], int32_t(gi));
                EXPECT_EQ(r[1], pos.move_count);
                EXPECT_EQ(r[2], int32_t(g.rule));
                EXPECT_EQ(r[6], g.plies[size_t(i)].value);
                EXPECT_EQ(r[7], int32_t(pos.side_to_move));
                const bool mover_won = g.result == (pos.side_to_move == BLACK ? BLACK_WON : WHITE_WON);
                EXPECT_EQ(r[5], g.result == DRAWN ? 1 : mover_won ? 2 : 0);
                int folded[2][CLASS_NB] = {};
                for (int64_t e = p[row]; e < p[row + 1]; ++e) {
                  if (e > p[row]) {
                    EXPECT_LT(ix[e - 1], ix[e]);
                  }
                  folded[ix[e] / COMBO_NB][ClassOf[ComboOf.key_of[ix[e] % COMBO_NB]]] += ct[e];
                }
                for (int side = 0; side < 2; ++side) {
                  const Piece c = side == 0 ? pos.side_to_move : pos.opponent;
                  for (int k = C_FIVE; k < CLASS_NB; ++k) {
                    EXPECT_EQ(cl[(row * 2 + size_t(side)) * CLASS_NB + size_t(k)], pos.class_count[pos.move_count][c][k]);
                    EXPECT_EQ(folded[side][k], pos.class_count[pos.move_count][c][k]);
                  }
                }
                ++row;
              }),
              "");
  }
  EXPECT_EQ(row, n);
  EXPECT_GT(n, 0u);
}
