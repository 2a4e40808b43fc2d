// Kestrune, a gomoku engine.
// datagen: training data for the evaluation, away from the search path.
//
// `pbrain-kestrune selfplay` plays the engine against itself from random
// balanced openings and records every game: its moves with the search's
// value of each position. `pbrain-kestrune datagen-features` replays the
// games and writes, for every position worth learning from, the features and
// targets that scripts/train-eval fits.
//
// Game files (little-endian), version 1:
//   file header, 16 bytes:
//      0  "KSPF"
//      4  uint32 version (1)
//      8  uint32 game header bytes (32)
//     12  uint32 ply bytes (4)
//   then the games, each a game header and its plies:
//     game header, 32 bytes:
//      0  "KSPG"
//      4  uint8 rule (0 freestyle, 1 exactly five, 4 renju), uint8 width,
//         uint8 height, uint8 result (0 black won, 1 white won, 2 draw)
//      8  uint16 plies (stones on the final board), uint8 opening plies (the
//         random stones the game started from), uint8 end (GameEnd)
//     12  uint32 nodes a move (0: the moves were limited by time)
//     16  uint64 seed
//     24  uint32 shard, uint32 index (the game's number in its shard)
//     ply, 4 bytes:
//      0  uint8 x, uint8 y
//      2  int16 the search's value of the position before the move, for the
//         side that made it (0 for the opening's random stones)
// A file header may stand again between two games, so files made apart
// merge by concatenation (cat a b > c).
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "pattern.h"
#include "types.h"

class Board;

namespace Datagen {

enum GameEnd : uint8_t { END_FIVE, END_FULL_BOARD, END_DRAW_CAP, END_FOUL };
enum GameResult : uint8_t { BLACK_WON, WHITE_WON, DRAWN };

struct Ply {
  uint8_t x, y;
  int16_t value;
};

struct Game {
  Rule rule = FREESTYLE;
  int width = 15, height = 15;
  GameResult result = DRAWN;
  GameEnd end = END_DRAW_CAP;
  int opening = 0;
  uint32_t nodes = 0;
  uint64_t seed = 0;
  uint32_t shard = 0, index = 0;
  std::vector<Ply> plies;
};

struct SelfplaySettings {
  int games = 100;
  uint64_t seed = 1;
  uint32_t shard = 0;
  int workers = 0;          // processes playing games side by side; 0: one a core
  uint32_t nodes = 5000;    // nodes a move; with move_ms 0, the only limit
  int move_ms = 0;          // time a move, when nodes is 0 (not reproducible)
  int size = 15;
  Rule rule = FREESTYLE;
  int max_plies = 0;        // a draw after this many stones; 0: a full board
  int hash_mb = 16;
  int opening_min = 2, opening_max = 6;  // random stones of an opening
  int balance_limit = 150;  // the largest |value| an opening may have
  std::string out;
};

// Plays game `index` of the settings' seed and shard on the engine's pool
// (one search thread, one game at a time in a process). The game depends on
// the seed, the shard, the index, the board, the rule and the limits only;
// with a node limit it is the same on every machine and under any load.
Game play_game(const SelfplaySettings& s, uint32_t index);

// Plays s.games games and writes them to s.out, in index order whatever the
// number of workers. The worker processes (POSIX) each play every
// workers-th game into a part file of their own, merged at the end. Prints a
// summary (games, positions, times) to out. False, with the reason on err,
// when the games could not be played or written.
bool selfplay(const SelfplaySettings& s, std::ostream& out, std::ostream& err);

// Game files.
void write_file_header(std::ostream& out);
void write_game(std::ostream& out, const Game& g);
// Reads every game of a file (or concatenation of files). False with the
// reason in error on a malformed file; the games read before stay in games.
bool read_games(std::istream& in, std::vector<Game>& games, std::string& error);

// Replays g on b (resized and put under g's rule) and checks it: every move
// on an empty cell of the board, black never on a foul under renju but for
// the last move of a game that ended by one (END_FOUL: black had nothing
// else left), the game open until its last move and then over with the
// recorded result. Empty when
// the game holds, else what is wrong. on_position, if given, sees every
// position before its move, with the move's index in g.plies.
std::string replay(const Game& g, Board& b, const std::function<void(Board&, int)>& on_position = {});

// The number of empty cells of each combination (ComboOf) for a stone of c,
// over the board's cells.
void combo_counts(const Board& b, Piece c, uint16_t (&counts)[COMBO_NB]);

// Writes the features of the games in file `in` into directory `out_dir`
// (numpy .npy arrays; see datagen.cpp). False with the reason on err.
bool write_features(const std::string& in, const std::string& out_dir, std::ostream& out, std::ostream& err);

// The subcommands: argv[0] is the subcommand's name. The exit code.
int selfplay_main(int argc, char* argv[]);
int features_main(int argc, char* argv[]);

}  // namespace Datagen
