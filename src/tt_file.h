// Kestrune, a gomoku engine.
// tt_file: the transposition table saved to a file and loaded back
// (YXHASHDUMP, YXHASHLOAD), so that an analysis can go on where it stopped.
//
// The file, little-endian, is a 56-byte header and then the clusters exactly
// as they lie in memory:
//
//   offset  size  field
//        0     8  magic "KESTHASH"
//        8     4  format version (FORMAT_VERSION)
//       12     4  bytes per cluster (32)
//       16     4  bytes per entry (10)
//       20     4  entries per cluster (3)
//       24     8  cluster count (a whole number of MiB of clusters)
//       32     4  rule (0 freestyle, 1 exactly five, 4 renju)
//       36     4  board width
//       40     4  board height
//       44     4  the table's generation
//       48     8  checksum of bytes 0..47 and of every cluster
//       56        the clusters
//
// The entries are worth something only under the rule and on the board size
// they were found for, so a file made for others is refused.
#pragma once

#include <cstdint>
#include <string>

#include "types.h"

class TranspositionTable;

namespace TTFile {

constexpr uint32_t FORMAT_VERSION = 1;
constexpr int HEADER_BYTES = 56;

// What a file is made for: the game in force when it was written.
struct Game {
  Rule rule;
  int width, height;
};

// Writes the table to path. Returns an empty string on success, otherwise why
// it failed; a file left incomplete is removed.
std::string dump(const TranspositionTable& tt, const Game& game, const std::string& path);

// Reads the whole file and checks it before anything changes: the header
// against this engine, the game and the largest table allowed (max_mb, in
// MiB; room_mb is how large a second table may be while the first one is
// still held), the length and the checksum. Only then does the file's table
// replace the one in force, taking its size. Returns an empty string on
// success, otherwise why the table was left as it was.
std::string load(TranspositionTable& tt, const Game& game, uint64_t max_mb, uint64_t room_mb,
                 const std::string& path);

// The checksum of the header's first 48 bytes and the clusters.
uint64_t checksum(const unsigned char* header, const unsigned char* clusters, uint64_t bytes);

}  // namespace TTFile
