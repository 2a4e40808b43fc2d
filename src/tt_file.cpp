// Kestrune, a gomoku engine.
// tt_file: the transposition table saved to a file and loaded back.
#include "tt_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "memory.h"
#include "tt.h"

namespace TTFile {

namespace {

// Saves the table as a fixed header followed by the raw cluster memory, and loads it back by
// testing the header, the length and the checksum before the table in force is touched. dump and
// load share the byte helpers and checksum(), so a field's offset or the hashing can only change
// for both at once, and files written before then no longer load. Both report failure as a
// returned text built where the step failed.
constexpr unsigned char MAGIC[8] = {'K', 'E', 'S', 'T', 'H', 'A', 'S', 'H'};
// With 32-byte clusters this is 32768, the factor adopt() uses to turn MiB back into a cluster
// count.
constexpr uint64_t CLUSTERS_PER_MB = (1 << 20) / sizeof(Cluster);
// Files are read and written in pieces of this size.
constexpr size_t CHUNK = size_t(8) << 20;

// Shifting out the bytes, low one first, gives the same file whatever the host's byte order.
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
void put64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = (unsigned char)(v >> (8 * i));
}
uint32_t get32(const unsigned char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
uint64_t get64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

// r must lie in 1..63: with 0 the right shift would be by 64, which is undefined.
uint64_t rotl(uint64_t x, int r) { return x << r | x >> (64 - r); }

// One 64-bit word into the running checksum: a multiply-rotate round, so
// that a changed bit anywhere, or two words swapped, changes the result.
uint64_t mix(uint64_t h, uint64_t w) {
  // Both multipliers are odd, so multiplying modulo 2^64 loses nothing: for a given h, different
  // words give different results.
  constexpr uint64_t P1 = 0x9E3779B185EBCA87ULL, P2 = 0xC2B2AE3D27D4EB4FULL;
  return rotl(h ^ (rotl(w * P2, 31) * P1), 27) * P1 + 0x165667B19E3779F9ULL;
}

// Reads errno, so it must run before another library call can overwrite it.
std::string why(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Discards the result of fclose, which is enough for reading; dump closes its file by hand to see
// it.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct BlockFreer {
  void operator()(Cluster* c) const { aligned_large_pages_free(c); }
};

// A value read from a file may be no known rule; 2 comes out as "rule 2".
std::string rule_name(uint32_t r) {
  return r == FREESTYLE ? "freestyle" : r == EXACT_FIVE ? "exactly five" : r == RENJU ? "renju" : "rule " + std::to_string(r);
}

}  // namespace

uint64_t checksum(const unsigned char* header, const unsigned char* clusters, uint64_t bytes) {
  uint64_t h = 0x4B65737472756E65ULL;
  // Six words, bytes 0 to 47; the stored checksum at 48 stays out of its own input.
  for (int i = 0; i < 48; i += 8) h = mix(h, get64(header + i));
  // Words in memory order: the clusters are hashed as they lie, like they
  // are written.
  for (uint64_t i = 0; i + 8 <= bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, clusters + i, 8);
    h = mix(h, w);
  }
  return h ^ bytes;
}

std::string dump(const TranspositionTable& tt, const Game& game, const std::string& path) {
  if (!tt.table) return "no hash table to save";
  const auto* clusters = reinterpret_cast<const unsigned char*>(tt.table);
  const uint64_t bytes = tt.cluster_count * sizeof(Cluster);

  unsigned char header[HEADER_BYTES] = {};
  std::memcpy(header, MAGIC, 8);
  put32(header + 8, FORMAT_VERSION);
  put32(header + 12, uint32_t(sizeof(Cluster)));
  put32(header + 16, uint32_t(sizeof(TTEntry)));
  put32(header + 20, 3);
  put64(header + 24, tt.cluster_count);
  put32(header + 32, uint32_t(game.rule));
  put32(header + 36, uint32_t(game.width));
  put32(header + 40, uint32_t(game.height));
  put32(header + 44, tt.generation);
  // Comes last because it hashes the fields set above.
  put64(header + 48, checksum(header, clusters, bytes));

  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return why("cannot write", path);
  bool ok = std::fwrite(header, 1, HEADER_BYTES, f.get()) == HEADER_BYTES;
  // A table of 20 MiB goes out as 8, 8 and 4 MiB; the first short write ends the loop.
  for (uint64_t done = 0; ok && done < bytes; done += CHUNK) {
    const size_t n = size_t(std::min<uint64_t>(CHUNK, bytes - done));
    ok = std::fwrite(clusters + done, 1, n, f.get()) == n;
  }
  ok = ok && std::fflush(f.get()) == 0;
  std::string error = ok ? "" : why("cannot write", path);
  // release() keeps the deleter from closing the file a second time. Closing can itself fail, but
  // an earlier error keeps its text.
  if (std::fclose(f.release()) != 0 && ok) error = why("cannot write", path);
  if (!error.empty()) std::remove(path.c_str());
  return error;
}

std::string load(TranspositionTable& tt, const Game& game, uint64_t max_mb, uint64_t room_mb,
                 const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return why("cannot read", path);
  const std::string file = "hash file " + path;

  unsigned char header[HEADER_BYTES];
  if (std::fread(header, 1, HEADER_BYTES, f.get()) != HEADER_BYTES)
    return file + " is truncated: no whole header";
  if (std::memcmp(header, MAGIC, 8) != 0) return file + " is not a Kestrune hash file";
  if (get32(header + 8) != FORMAT_VERSION)
    return file + " has format version " + std::to_string(get32(header + 8)) + ", this engine reads " +
           std::to_string(FORMAT_VERSION);
  if (get32(header + 12) != sizeof(Cluster) || get32(header + 16) != sizeof(TTEntry) || get32(header + 20) != 3)
    return file + " has another entry layout";

  const uint64_t clusters = get64(header + 24);
  // adopt() takes a size in MiB, so a count such as 40000, between 32768 and 65536, could not be
  // represented.
  if (clusters == 0 || clusters % CLUSTERS_PER_MB != 0)
    return file + " holds " + std::to_string(clusters) + " clusters, not a whole number of MiB";
  const uint64_t mb = clusters / CLUSTERS_PER_MB;
  const uint32_t rule = get32(header + 32), width = get32(header + 36), height = get32(header + 40);
  if (rule != uint32_t(game.rule) || width != uint32_t(game.width) || height != uint32_t(game.height))
    return file + " was made for " + rule_name(rule) + " on " + std::to_string(width) + "x" +
           std::to_string(height) + ", the game is " + rule_name(game.rule) + " on " +
           std::to_string(game.width) + "x" + std::to_string(game.height);
  const uint32_t gen = get32(header + 44);
  // The low three bits of an entry's gb8 hold the bound and the PV flag. A generation of 12 would
  // set the PV bit in whatever is saved.
  if (gen > 255 || gen % 8 != 0) return file + " is damaged: generation " + std::to_string(gen);
  // Must precede the byte count below: a limit such as max_mb() gives keeps that product within
  // size_t.
  if (mb > max_mb)
    return file + " holds a table of " + std::to_string(mb) + " MiB, more than the " + std::to_string(max_mb) +
           " MiB this engine may take";
  if (mb > room_mb)
    return file + " holds a table of " + std::to_string(mb) + " MiB; reading it beside the table in force needs room for " +
           std::to_string(mb) + " MiB more, and there is room for " + std::to_string(room_mb);

  const uint64_t bytes = clusters * sizeof(Cluster);
  // Owns the new block until adopt(), so each failing return below frees it and leaves the old
  // table in place.
  std::unique_ptr<Cluster, BlockFreer> block(static_cast<Cluster*>(aligned_large_pages_alloc(size_t(bytes))));
  if (!block) return file + ": no memory for a table of " + std::to_string(mb) + " MiB";
  auto* data = reinterpret_cast<unsigned char*>(block.get());
  for (uint64_t done = 0; done < bytes; done += CHUNK) {
    const size_t n = size_t(std::min<uint64_t>(CHUNK, bytes - done));
    if (std::fread(data + done, 1, n, f.get()) != n)
      return std::ferror(f.get()) ? why("cannot read", path) : file + " is truncated: the table is incomplete";
  }
  if (std::fgetc(f.get()) != EOF) return file + " is longer than its header says";
  if (checksum(header, data, bytes) != get64(header + 48)) return file + " is damaged: its checksum does not match";

  // Ownership passes to the table here; adopt() waits for a running search before it frees the old
  // block.
  tt.adopt(block.release(), size_t(mb), uint8_t(gen));
  return "";
}

}  // namespace TTFile
