// The limits of a tournament and of analysis: the memory budget that caps the
// hash table, the table's requested size against its cap, and the root filter
// of the move picker (blocked cells, moves already ranked).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "board.h"
#include "memory.h"
#include "movegen.h"
#include "search.h"
#include "thread.h"
#include "tt.h"

namespace {

constexpr uint64_t MiB = Memory::MiB;

// --- The budget --------------------------------------------------------------

TEST(MemoryBudget, TableCapFromLimitAndFootprint) {
  const uint64_t fp = 100 * MiB;
  const uint64_t floor = fp + Memory::MARGIN_BYTES;  // what is left for the table starts here
  const struct {
    const char* name;
    uint64_t limit;
    size_t cap;
  } cases[] = {
      {"no limit", 0, SIZE_MAX},
      {"below the footprint", fp / 2, 0},
      {"exactly footprint and margin", floor, 0},
      {"one byte short of a MiB", floor + MiB - 1, 0},
      {"one MiB", floor + MiB, 1},
      {"whole MiB only", floor + 130 * MiB + MiB / 2, 130},
      {"the largest limit", UINT64_MAX, size_t((UINT64_MAX - floor) / MiB)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Memory::table_cap_mb(c.limit, fp), c.cap);
  }
}

// The footprint counts what is really there: every thread, and the second
// exactly-five table with, while it is built, its scratch.
TEST(MemoryBudget, FootprintGrowsWithThreadsAndTables) {
  const uint64_t one = Memory::footprint(1, false, false);
  EXPECT_GT(one, Patterns::memory_bytes(false));
  EXPECT_GE(Memory::footprint(2, false, false) - one, sizeof(Thread) + Memory::THREAD_EXTRA_BYTES);
  EXPECT_EQ(Memory::footprint(1, true, false) - one,
            Patterns::memory_bytes(true) - Patterns::memory_bytes(false));
  EXPECT_EQ(Memory::footprint(1, true, true) - Memory::footprint(1, true, false),
            Patterns::exact_long_scratch_bytes());
  // The long table is as large as the five-or-more one.
  EXPECT_GE(Patterns::memory_bytes(true) - Patterns::memory_bytes(false), 88 * MiB);
}

// What a manager sends by default must leave the default table alone, and
// the footprint the budget assumes must cover the process as it stands.
TEST(MemoryBudget, TournamentDefaultKeepsTheDefaultTable) {
  EXPECT_GE(Memory::table_cap_mb(350000000, Memory::footprint(1, false, false)), 128u);
}

// --- The table: requested size and cap ----------------------------------------

class TableCap : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threads = Threads.thread_num;
    Threads.thread_num = 1;
    TT.set_cap(SIZE_MAX);
    TT.resize(1);
  }
  void TearDown() override {
    TT.set_cap(SIZE_MAX);
    TT.resize(1);
    Threads.thread_num = saved_threads;
  }
  uint64_t saved_threads = 0;
};

TEST_F(TableCap, RequestAboveTheCapIsKeptForLater) {
  TT.set_cap(2);
  TT.resize(8);
  EXPECT_EQ(TT.size_mb, 2u);
  EXPECT_EQ(TT.cluster_count, 2u * 32768);
  EXPECT_EQ(TT.requested_mb, 8u);
  TT.set_cap(5);
  EXPECT_EQ(TT.size_mb, 5u);
  TT.set_cap(SIZE_MAX);  // no limit: the request is served in full
  EXPECT_EQ(TT.size_mb, 8u);
  TT.set_cap(0);  // the smallest table there is
  EXPECT_EQ(TT.size_mb, 1u);
}

TEST_F(TableCap, UnchangedSizeKeepsTheContents) {
  TT.resize(3);
  bool hit;
  TT.probe(0x77, hit)->save(0x77, 300, 12, BOUND_EXACT, false, 9);
  const Cluster* before = TT.table;
  TT.set_cap(3);  // binds at exactly the size in force
  TT.set_cap(4);  // above the request: nothing to change
  TT.resize(3);
  EXPECT_EQ(TT.table, before);
  EXPECT_EQ(TT.probe(0x77, hit)->depth8(), 9);
  EXPECT_TRUE(hit);
}

// A fresh table comes zero-filled without being cleared: every entry empty.
TEST_F(TableCap, FreshTableIsEmpty) {
  TT.resize(2);
  bool hit;
  TT.probe(0x99, hit)->save(0x99, 300, 12, BOUND_EXACT, false, 9);
  TT.resize(3);
  for (uint64_t c = 0; c < TT.cluster_count; c += 997)
    for (const TTEntry& e : TT.table[c].entry) ASSERT_EQ(e.depth8(), 0);
  TT.probe(0x99, hit);
  EXPECT_FALSE(hit);
}

// --- The root filter of the picker -----------------------------------------------

using Stones = std::vector<std::pair<int, int>>;

std::unique_ptr<Board> board_with(const Stones& stones) {
  auto b = std::make_unique<Board>();
  for (auto [x, y] : stones) b->do_move(make_move(x, y));
  return b;
}

std::set<Move> drain(MoveGen& mg) {
  std::set<Move> out;
  for (ExtMove e = mg.next_move(); e.move != MOVE_NONE; e = mg.next_move())
    EXPECT_TRUE(out.insert(e.move).second) << "twice: " << e.move;
  return out;
}

int empty_cells(const Board& b) {
  int n = 0;
  for (int m = 0; m < ARRAY_CELLS; ++m) n += is_board_cell(m) && b.cells[m] == EMPTY;
  return n;
}

TEST(RootFilter, ExcludedCellsAreNeverGenerated) {
  auto b = board_with({{9, 9}, {9, 10}, {10, 10}, {8, 8}, {11, 9}});
  MoveGen all(b.get(), MAIN_TT, MOVE_NONE, false, 5, nullptr, MOVE_NONE);
  const std::set<Move> unfiltered = drain(all);
  ASSERT_GT(unfiltered.size(), 4u);

  CellSet excluded;
  std::set<Move> expected = unfiltered;
  int k = 0;
  for (Move m : unfiltered)
    if (k++ % 2 == 0) excluded.insert(m), expected.erase(m);
  // The transposition move is dropped when excluded, kept first otherwise.
  const Move tt_excluded = *unfiltered.begin(), tt_allowed = *expected.begin();
  for (Move tt : {tt_excluded, tt_allowed}) {
    MoveGen mg(b.get(), MAIN_TT, tt, false, 5, nullptr, MOVE_NONE, &excluded);
    const ExtMove first = mg.next_move();
    if (tt == tt_allowed) {
      EXPECT_EQ(first.move, tt);
      EXPECT_EQ(first.value, SCORE_NONE);
    } else
      EXPECT_NE(first.move, tt);
    std::set<Move> got = drain(mg);
    got.insert(first.move);
    EXPECT_EQ(got, expected);
  }
}

// The opponent's four leaves one reply; with that cell excluded the root still
// has every other empty cell, and nothing at all only when every one is
// excluded too.
TEST(RootFilter, NothingAllowedFromTheGeneratorsFallsBackToEveryCell) {
  auto b = board_with({{0, 0}, {5, 5}, {5, 4}, {5, 6}, {0, 4}, {5, 7}, {0, 8}, {5, 8}});
  ASSERT_EQ(b->pattern_count[b->move_count][WHITE][FOUR], 1);
  const Move block = make_move(5, 9);

  CellSet excluded;
  excluded.insert(block);
  MoveGen mg(b.get(), MAIN_TT, MOVE_NONE, false, 5, nullptr, MOVE_NONE, &excluded);
  const std::set<Move> got = drain(mg);
  EXPECT_EQ(int(got.size()), empty_cells(*b) - 1);
  EXPECT_FALSE(got.count(block));

  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (is_board_cell(m)) excluded.insert(Move(m));
  MoveGen none(b.get(), MAIN_TT, block, false, 5, nullptr, MOVE_NONE, &excluded);
  EXPECT_TRUE(drain(none).empty());
}

// The root filter of a new search: black's renju fouls and the blocked cells.
// The blocked cells give way when they would leave no legal move; the fouls
// stay.
TEST(RootFilter, BlockedCellsGiveWayFoulsStay) {
  // Black's open twos cross at 7,7: a double three there, a foul under renju.
  const Stones double_three = {{7, 5}, {0, 0}, {7, 6}, {0, 14}, {5, 7}, {14, 0}, {6, 7}, {14, 14}};
  const Move foul = make_move(7, 7), corner = make_move(19, 19);
  Threads.set(1);
  for (Rule rule : {FREESTYLE, RENJU}) {
    SCOPED_TRACE(rule == RENJU ? "renju" : "freestyle");
    Threads.set_rule(rule);
    Threads.reset();
    for (auto [x, y] : double_three) Threads.do_move(make_move(x, y));

    Threads.blocked.clear();
    Threads.blocked.insert(corner);
    RootFilter filter;
    filter.build(Threads.main()->board, rule, Threads.blocked);
    EXPECT_TRUE(filter.active);
    EXPECT_TRUE(filter.cells.contains(corner));
    EXPECT_EQ(filter.cells.contains(foul), rule == RENJU);
    EXPECT_FALSE(filter.playable(Threads.main()->board, corner));

    // Every cell but 7,7 blocked: under freestyle 7,7 is the one move left;
    // under renju it is a foul, so no legal move is left open and the block
    // gives way, while the foul stays out.
    for (int m = 0; m < ARRAY_CELLS; ++m)
      if (Threads.is_empty(Move(m)) && Move(m) != foul) Threads.blocked.insert(Move(m));
    filter.build(Threads.main()->board, rule, Threads.blocked);
    EXPECT_EQ(filter.cells.contains(foul), rule == RENJU);
    EXPECT_EQ(filter.cells.contains(corner), rule == FREESTYLE);
    // Under freestyle 7,7 is the one move the filter leaves; under renju the
    // foul is never the fallback, whatever the picker thinks of it.
    const Move fallback = filter.fallback_move(Threads.main()->board);
    EXPECT_EQ(fallback == foul, rule == FREESTYLE);
    EXPECT_TRUE(filter.playable(Threads.main()->board, fallback));
  }
  Threads.blocked.clear();
  Threads.set_rule(FREESTYLE);
  Threads.reset();
}

}  // namespace
