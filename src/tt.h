// Kestrune, a gomoku engine.
// tt: the transposition table shared by all search threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board.h"
#include "search.h"

// A 10-byte entry. Search threads read and write entries without locks; the
// fields are relaxed atomics so that such races are well defined, and callers
// treat what they read as a hint (the move is checked against the candidates).
// The 32-bit key is kept as two 16-bit halves: entries sit at 10-byte offsets,
// so nothing wider than 16 bits is aligned for an atomic access.
struct TTEntry {
  uint32_t key32() const {
    return k_lo.load(std::memory_order_relaxed) | uint32_t(k_hi.load(std::memory_order_relaxed)) << 16;
  }
  Move move16() const { return m16.load(std::memory_order_relaxed); }
  Score score16() const { return s16.load(std::memory_order_relaxed); }
  uint8_t gen_bound() const { return gb8.load(std::memory_order_relaxed); }
  Depth depth8() const { return d8.load(std::memory_order_relaxed); }
  Bound bound() const { return Bound(gen_bound() & 3); }

  void save(uint64_t key, Move move, Score score, Bound bound, bool pv, Depth depth);

 private:
  friend class TranspositionTable;
  std::atomic<uint16_t> k_lo;
  std::atomic<uint16_t> k_hi;
  std::atomic<uint16_t> m16;
  std::atomic<int16_t> s16;
  std::atomic<uint8_t> gb8;
  std::atomic<int8_t> d8;
};

struct Cluster {
  TTEntry entry[3];
  char padding[2];
};

static_assert(sizeof(TTEntry) == 10, "TTEntry must be 10 bytes");
static_assert(sizeof(Cluster) == 32, "Cluster must be 32 bytes");

// The clusters that worker i of n zeroes when the table is cleared: an even
// share each, the last worker also taking the remainder.
struct ClusterRange {
  uint64_t start;
  uint64_t count;
};
ClusterRange clear_share(uint64_t cluster_count, size_t workers, size_t i);

class TranspositionTable {
 public:
  ~TranspositionTable();

  Cluster* cluster_of(uint64_t key) const {
    return table + (uint64_t)(((unsigned __int128)key * cluster_count) >> 64);
  }
  TTEntry* probe(uint64_t key, bool& hit) const;
  void clear();
  // Asks for a table of mb MiB (0 is ignored). The table gets that size, or
  // the cap if that is smaller.
  void resize(size_t mb);
  // The most the table may take, in MiB (at least 1); SIZE_MAX for no cap.
  // A request above it is kept and served again when the cap rises.
  void set_cap(size_t mb);
  void new_search() { generation += 8; }
  // The share of entries in use, in per cent, from an even sample of at most
  // USAGE_SAMPLE clusters across the table.
  static constexpr uint64_t USAGE_SAMPLE = 65536;
  double usage_percent() const;
  // Puts `block` (from aligned_large_pages_alloc, mb MiB of clusters) in
  // place of the table, as if a table of that size had been asked for, with
  // its generation. The caller has checked the size against max_mb().
  void adopt(Cluster* block, size_t mb, uint8_t gen);
  // The largest table a request may get now, in MiB: the cap, and no more
  // than a size_t counts in bytes.
  uint64_t max_mb() const { return std::min<uint64_t>(cap_mb, SIZE_MAX >> 20); }

  uint64_t cluster_count = 0;
  uint64_t size_mb = 0;
  uint64_t requested_mb = 0;
  uint64_t cap_mb = SIZE_MAX;
  Cluster* table = nullptr;
  uint8_t generation = 0;

 private:
  void allocate(size_t mb);
};

extern TranspositionTable TT;
