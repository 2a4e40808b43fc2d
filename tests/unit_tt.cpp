#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

#include "thread.h"
#include "tt.h"

namespace {

// The table under test is the global one (entries age by TT.generation), kept
// at 1 MiB. Keys below 2^49 all fall into cluster 0 of its 32768 clusters.
class TTTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threads = Threads.thread_num;
    Threads.thread_num = 1;
    TT.resize(1);
    TT.clear();
    TT.generation = 0;
  }
  void TearDown() override { Threads.thread_num = saved_threads; }

  static TTEntry* first_cluster() { return TT.table[0].entry; }
  static int index_of(const TTEntry* e) { return int(e - first_cluster()); }

  // Stores key with depth d at the given generation, in the next free entry.
  static TTEntry* store(uint64_t key, Depth d, uint8_t gen, Bound b = BOUND_LOWER, bool pv = false,
                        Move m = 300, Score s = 55) {
    TT.generation = gen;
    bool hit;
    TTEntry* e = TT.probe(key, hit);
    e->save(key, m, s, b, pv, d);
    return e;
  }

  uint64_t saved_threads = 0;
};

TEST_F(TTTest, KeysOfTheFixtureShareOneCluster) {
  for (uint64_t key : {0x1ull, 0xabcdefull, (1ull << 49) - 1}) EXPECT_EQ(TT.cluster_of(key), TT.table);
  EXPECT_EQ(TT.cluster_of(~0ull), TT.table + TT.cluster_count - 1);
}

TEST_F(TTTest, ProbeStopsAtFirstEmptyEntryAndAgesIt) {
  bool hit = true;
  TTEntry* e = TT.probe(0x1001, hit);
  EXPECT_FALSE(hit);
  EXPECT_EQ(index_of(e), 0);

  store(0x1001, 6, 0, BOUND_EXACT, true);
  store(0x1002, 7, 0);
  store(0x1003, 8, 0);

  // A later search finds the entry: hit, generation updated, bound and PV kept.
  TT.generation = 24;
  e = TT.probe(0x1001, hit);
  EXPECT_TRUE(hit);
  EXPECT_EQ(index_of(e), 0);
  EXPECT_EQ(e->gen_bound(), 24 | 4 | BOUND_EXACT);
  EXPECT_EQ(e->depth8(), 6);
  EXPECT_EQ(e->move16(), 300);
  EXPECT_EQ(e->score16(), 55);

  // Empty the middle entry: a probe for the key behind it now stops there.
  TT.table[0].entry[1].save(0x1002, 0, 0, BOUND_EXACT, false, 0);
  TT.generation = 40;
  e = TT.probe(0x1003, hit);
  EXPECT_FALSE(hit);
  EXPECT_EQ(index_of(e), 1);
  EXPECT_EQ(e->gen_bound() & 0xF8, 40);
  EXPECT_EQ(e->gen_bound() & 7, BOUND_EXACT);
}

TEST_F(TTTest, ReplacesLowestWorth) {
  struct Slot {
    Depth depth;
    int age;  // searches since written
    Bound bound;
    bool pv;
  };
  const struct {
    const char* what;
    uint8_t now;
    Slot slots[3];
    int victim;
  } cases[] = {
      {"shallowest goes", 80, {{10, 0, BOUND_LOWER, false}, {5, 0, BOUND_LOWER, false}, {7, 0, BOUND_LOWER, false}}, 1},
      {"equal worth keeps the earlier", 80, {{9, 0, BOUND_LOWER, false}, {17, 1, BOUND_UPPER, false}, {9, 0, BOUND_LOWER, false}}, 0},
      {"equal worth later in the cluster", 80, {{20, 0, BOUND_LOWER, false}, {6, 0, BOUND_LOWER, false}, {14, 1, BOUND_LOWER, false}}, 1},
      {"older goes", 80, {{12, 0, BOUND_LOWER, false}, {12, 0, BOUND_LOWER, false}, {12, 2, BOUND_LOWER, false}}, 2},
      // The worth is kept in 8 bits: 16 searches old at depth 1 is -127, the
      // least there is; one search more comes round to 121.
      {"16 searches old is the least worth", 80, {{5, 0, BOUND_LOWER, false}, {1, 16, BOUND_LOWER, false}, {6, 0, BOUND_LOWER, false}}, 1},
      {"17 searches old has come round", 80, {{5, 0, BOUND_LOWER, false}, {1, 17, BOUND_LOWER, false}, {6, 0, BOUND_LOWER, false}}, 0},
      {"20 searches old wraps to 101", 200, {{5, 20, BOUND_LOWER, false}, {20, 0, BOUND_LOWER, false}, {40, 0, BOUND_LOWER, false}}, 1},
      {"bound and pv bits don't age", 80, {{3, 0, BOUND_EXACT, true}, {5, 0, BOUND_UPPER, false}, {50, 0, BOUND_LOWER, false}}, 0},
      {"a deep fresh entry is worth its depth", 80, {{120, 0, BOUND_EXACT, false}, {5, 0, BOUND_LOWER, false}, {50, 0, BOUND_LOWER, false}}, 1},
      {"age across the generation wrap", 0, {{10, 1, BOUND_LOWER, false}, {4, 0, BOUND_LOWER, false}, {30, 0, BOUND_LOWER, false}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TT.clear();
    for (int i = 0; i < 3; ++i)
      store(0x2000 + i, c.slots[i].depth, uint8_t(c.now - 8 * c.slots[i].age), c.slots[i].bound,
            c.slots[i].pv);
    const uint8_t before = first_cluster()[c.victim].gen_bound();
    TT.generation = c.now;
    bool hit = true;
    TTEntry* e = TT.probe(0x2fff, hit);
    EXPECT_FALSE(hit);
    EXPECT_EQ(index_of(e), c.victim);
    EXPECT_EQ(e->gen_bound(), before);  // a victim is not aged by the probe
  }
}

TEST_F(TTTest, SaveKeepsOrDropsTheMove) {
  const struct {
    bool same_key;
    Move given;
    Move expected;
  } cases[] = {
      {true, 0, 300}, {true, 444, 444}, {false, 0, 0}, {false, 444, 444},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "same key " << c.same_key << ", move " << c.given);
    TT.clear();
    TTEntry* e = store(0x3001, 9, 0);
    e->save(c.same_key ? 0x3001 : 0x3002, c.given, 77, BOUND_EXACT, false, 9);
    EXPECT_EQ(e->move16(), c.expected);
    EXPECT_EQ(e->key32(), c.same_key ? 0x3001u : 0x3002u);
  }
}

TEST_F(TTTest, ShallowerSaveOnlyOverwritesWhenExactOrCloseEnough) {
  // Stored: depth 10, lower bound, move 300, score 55, generation 0, no PV.
  const struct {
    const char* what;
    uint64_t key;
    Move move;
    Bound bound;
    Depth depth;
    bool overwritten;
    Move expected_move;
  } cases[] = {
      {"depth 6 is not above 10 - 4", 0x4001, 0, BOUND_LOWER, 6, false, 300},
      {"only the move changes", 0x4001, 301, BOUND_UPPER, 6, false, 301},
      {"far shallower", 0x4001, 0, BOUND_UPPER, 1, false, 300},
      {"depth 7 is above 10 - 4", 0x4001, 0, BOUND_UPPER, 7, true, 300},
      {"exact always writes", 0x4001, 0, BOUND_EXACT, 2, true, 300},
      {"another position always writes", 0x4002, 0, BOUND_LOWER, 1, true, 0},
      {"negative depth stays signed", 0x4001, 0, BOUND_LOWER, -3, false, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TT.clear();
    TTEntry* e = store(0x4001, 10, 0);
    TT.generation = 16;
    e->save(c.key, c.move, -99, c.bound, true, c.depth);
    EXPECT_EQ(e->move16(), c.expected_move);
    if (c.overwritten) {
      EXPECT_EQ(e->key32(), uint32_t(c.key));
      EXPECT_EQ(e->score16(), -99);
      EXPECT_EQ(e->depth8(), c.depth);
      EXPECT_EQ(e->gen_bound(), 16 | 4 | c.bound);
    } else {
      EXPECT_EQ(e->key32(), 0x4001u);
      EXPECT_EQ(e->score16(), 55);
      EXPECT_EQ(e->depth8(), 10);
      EXPECT_EQ(e->gen_bound(), 0 | BOUND_LOWER);
    }
  }
}

TEST(TTClear, SharesOfTheWorkers) {
  const struct {
    uint64_t clusters;
    size_t workers;
    std::vector<ClusterRange> shares;
  } cases[] = {
      {10, 3, {{0, 3}, {3, 3}, {6, 4}}},
      {10, 1, {{0, 10}}},
      {2, 3, {{0, 0}, {0, 0}, {0, 2}}},
      {32768, 9, {{0, 3640}, {3640, 3640}, {7280, 3640}, {10920, 3640}, {14560, 3640},
                  {18200, 3640}, {21840, 3640}, {25480, 3640}, {29120, 3648}}},
  };
  for (const auto& c : cases)
    for (size_t i = 0; i < c.workers; ++i) {
      SCOPED_TRACE(testing::Message() << c.clusters << " clusters, worker " << i << " of " << c.workers);
      const ClusterRange r = clear_share(c.clusters, c.workers, i);
      EXPECT_EQ(r.start, c.shares[i].start);
      EXPECT_EQ(r.count, c.shares[i].count);
    }
}

TEST_F(TTTest, ClearZeroesEveryClusterWithSeveralWorkers) {
  auto fill = [] { std::memset(static_cast<void*>(TT.table), 0x5a, TT.cluster_count * sizeof(Cluster)); };
  auto all_zero = [] {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(TT.table);
    for (size_t i = 0; i < TT.cluster_count * sizeof(Cluster); ++i)
      if (p[i]) return false;
    return true;
  };
  for (uint64_t n : {3u, 7u, 10u}) {
    SCOPED_TRACE(n);
    fill();
    Threads.thread_num = n;
    TT.clear();
    EXPECT_TRUE(all_zero());
  }

  // Without threads there is nothing to clear with.
  fill();
  Threads.thread_num = 0;
  TT.clear();
  EXPECT_EQ(TT.table[TT.cluster_count / 2].entry[1].depth8(), 0x5a);
  Threads.thread_num = 1;
}

TEST_F(TTTest, ResizeToZeroOrSameSizeKeepsTheTable) {
  store(0x5001, 12, 0);
  const Cluster* before = TT.table;
  for (size_t mb : {size_t(0), size_t(1)}) {
    TT.resize(mb);
    EXPECT_EQ(TT.table, before);
    EXPECT_EQ(TT.size_mb, 1u);
    bool hit = false;
    EXPECT_EQ(TT.probe(0x5001, hit)->depth8(), 12);
    EXPECT_TRUE(hit);
  }
}

TEST_F(TTTest, ClusterCounts) {
  // No workers: the fresh mapping is zero already and a big one is left untouched.
  Threads.thread_num = 0;
  const struct {
    size_t mb;
    uint64_t clusters;
  } cases[] = {{128, 4194304}, {1024, 33554432}, {3, 98304}, {1, 32768}};
  for (const auto& c : cases) {
    TT.resize(c.mb);
    EXPECT_EQ(TT.size_mb, c.mb);
    EXPECT_EQ(TT.cluster_count, c.clusters);
    ASSERT_NE(TT.table, nullptr);
    // The last cluster is usable memory.
    bool hit = true;
    TTEntry* e = TT.probe(~0ull, hit);
    EXPECT_FALSE(hit);
    EXPECT_EQ(e, TT.table[c.clusters - 1].entry);
  }
}

TEST(TTResizeDeathTest, FailedAllocationEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 2^44 MiB does not fit a 64-bit byte count; 2^43 MiB fits but no system has it.
  const struct {
    size_t mb;
    const char* message;
  } cases[] = {
      {size_t(1) << 44, "MESSAGE failed to allocate 17592186044416mb for transposition table"},
      {size_t(1) << 43, "MESSAGE failed to allocate 8796093022208mb for transposition table"},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(
        {
          std::cout.rdbuf(std::cerr.rdbuf());
          TT.resize(c.mb);
        },
        testing::ExitedWithCode(1), c.message);
}

// Meant to be run under ThreadSanitizer: threads probe and save over one small
// region of the table at once, with no lock. Entries may mix the fields of
// different writers; all a reader may rely on is a pointer into the right
// cluster, whatever the other threads do to it.
TEST_F(TTTest, ConcurrentProbeAndSave) {
  constexpr int THREADS = 4, ITERATIONS = 20000;
  std::vector<std::thread> workers;
  for (int t = 0; t < THREADS; ++t)
    workers.emplace_back([t] {
      std::mt19937_64 rng(1234 + t);
      for (int i = 0; i < ITERATIONS; ++i) {
        // 64 clusters' worth of keys, so that writers meet in the same entries.
        const uint64_t key = (rng() & ~(~0ull >> 6)) | (rng() & 0xff);
        bool hit;
        TTEntry* e = TT.probe(key, hit);
        const Cluster* c = TT.cluster_of(key);
        ASSERT_TRUE(e >= c->entry && e < c->entry + 3);
        e->save(key, Move(key & 0x3ff), Score(key & 0x7fff), Bound(1 + (i % 3)), i & 1, Depth(1 + i % 20));
      }
    });
  for (std::thread& w : workers) w.join();

  int filled = 0;
  for (uint64_t c = 0; c < TT.cluster_count; ++c)
    for (const TTEntry& e : TT.table[c].entry) filled += e.depth8() != 0;
  EXPECT_GT(filled, 0);
  EXPECT_LE(filled, 64 * 3);
}

}  // namespace
