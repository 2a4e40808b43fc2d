// Kestrune, a gomoku engine.
// tt: the transposition table.
#include "tt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "memory.h"
#include "misc.h"
#include "thread.h"

TranspositionTable TT;

namespace {

constexpr auto RELAXED = std::memory_order_relaxed;

// Lower is the better victim: shallow and old. The age term is eight times the
// number of searches since the entry was last written or found; the 263 is
// 256 + 7, so the bound and PV bits (below the generation) never borrow from
// it. The difference is kept in 8 bits on purpose, wrap included: a shallow
// entry old enough comes round to a high worth again.
int8_t worth(const TTEntry& e, uint8_t generation) {
  return int8_t(e.depth8() - ((263 + generation - e.gen_bound()) & 0xF8));
}

}  // namespace

TranspositionTable::~TranspositionTable() { aligned_large_pages_free(table); }

TTEntry* TranspositionTable::probe(uint64_t key, bool& hit) const {
  const uint32_t k = uint32_t(key);
  TTEntry* const e = cluster_of(key)->entry;

  // An empty entry ends the scan even if a later one holds this key; the
  // caller then stores into the empty one, and the stale copy ages out.
  for (int i = 0; i < 3; ++i) {
    const Depth d = e[i].depth8();
    if (e[i].key32() == k || d == 0) {
      e[i].gb8.store(uint8_t(generation | (e[i].gen_bound() & 7)), RELAXED);
      hit = d != 0;
      return &e[i];
    }
  }

  TTEntry* replace = &e[0];
  int8_t lowest = worth(e[0], generation);
  for (int i = 1; i < 3; ++i) {
    const int8_t w = worth(e[i], generation);
    if (w < lowest) {  // strict: of equal worth the earlier entry goes
      lowest = w;
      replace = &e[i];
    }
  }
  hit = false;
  return replace;
}

void TTEntry::save(uint64_t key, Move move, Score score, Bound bound, bool pv, Depth depth) {
  const uint32_t k = uint32_t(key);
  const bool other = key32() != k;

  // A save without a move keeps the move found earlier for the same position.
  if (move != MOVE_NONE || other) m16.store(move, RELAXED);

  // A shallower result for the same position only displaces the stored one when
  // it is exact or not much shallower.
  if (bound == BOUND_EXACT || other || depth > depth8() - 4) {
    k_lo.store(uint16_t(k), RELAXED);
    k_hi.store(uint16_t(k >> 16), RELAXED);
    s16.store(score, RELAXED);
    d8.store(depth, RELAXED);
    gb8.store(uint8_t(TT.generation | (pv ? 4 : 0) | bound), RELAXED);
  }
}

ClusterRange clear_share(uint64_t cluster_count, size_t workers, size_t i) {
  const uint64_t stride = cluster_count / workers;
  const uint64_t start = stride * i;
  return {start, i + 1 == workers ? cluster_count - start : stride};
}

// Zeroing a large table touches every page for the first time, so it is split
// over as many threads as the search uses; with more than 8 each worker first
// moves to its NUMA node, which places the pages it faults in there too.
void TranspositionTable::clear() {
  const size_t n = size_t(Threads.thread_num);
  if (n == 0 || !table) return;
  if constexpr (!HAS_THREADS) {
    std::memset(static_cast<void*>(table), 0, cluster_count * sizeof(Cluster));
    return;
  }

  std::vector<std::thread> workers;
  workers.reserve(n);
  for (size_t i = 0; i < n; ++i)
    workers.emplace_back([this, n, i] {
      if (n > 8) bindThisThread(i);
      const ClusterRange r = clear_share(cluster_count, n, i);
      std::memset(static_cast<void*>(table + r.start), 0, r.count * sizeof(Cluster));
    });
  for (std::thread& w : workers) w.join();
}

double TranspositionTable::usage_percent() const {
  if (!table || cluster_count == 0) return 0;
  const uint64_t step = std::max<uint64_t>(1, cluster_count / USAGE_SAMPLE);
  uint64_t used = 0, seen = 0;
  for (uint64_t c = 0; c < cluster_count && seen < 3 * USAGE_SAMPLE; c += step)
    for (const TTEntry& e : table[c].entry) {
      used += e.depth8() != 0;
      ++seen;
    }
  return 100.0 * double(used) / double(seen);
}

void TranspositionTable::adopt(Cluster* block, size_t mb, uint8_t gen) {
  if (!Threads.threads.empty()) Threads.main()->wait_for_search_finished();
  aligned_large_pages_free(table);
  table = block;
  cluster_count = uint64_t(mb) * ((1 << 20) / sizeof(Cluster));
  size_mb = requested_mb = mb;
  generation = gen;
}

void TranspositionTable::resize(size_t mb) {
  if (mb == 0) return;
  requested_mb = mb;
  allocate(std::min<uint64_t>(mb, cap_mb));
}

void TranspositionTable::set_cap(size_t mb) {
  cap_mb = std::max<size_t>(mb, 1);
  if (requested_mb) allocate(std::min<uint64_t>(requested_mb, cap_mb));
}

// A new size takes a fresh block, which the allocator hands out zero-filled:
// it is not cleared again here, so its pages become resident only as the
// search fills them. A table that a memory limit cuts down right after
// start-up has then never been resident at its first size.
void TranspositionTable::allocate(size_t mb) {
  if (mb == size_mb) return;

  if (!Threads.threads.empty()) Threads.main()->wait_for_search_finished();

  aligned_large_pages_free(table);
  table = nullptr;
  size_mb = 0;

  // A size whose byte count does not fit size_t can never be had; it must not
  // wrap round to a small table.
  const bool fits = mb <= (SIZE_MAX >> 20);
  cluster_count = fits ? uint64_t(mb) * ((1 << 20) / sizeof(Cluster)) : 0;
  if (fits) table = static_cast<Cluster*>(aligned_large_pages_alloc(mb << 20));
  if (!table) {
    cluster_count = 0;
    Memory::allocation_failed(std::to_string(mb) + "mb for transposition table");
  }
  size_mb = mb;
}
