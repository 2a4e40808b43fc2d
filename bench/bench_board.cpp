// Board speed: a do/undo pair, the foul test and the result test on
// middle-game positions. These bound the speed of the whole search.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "board.h"

// Counts heap allocations, so the benchmark can show that a move allocates
// nothing once the per-ply three-pack lists have grown.
static std::atomic<uint64_t> allocations{0};
// GCC cannot see that this file pairs its own new with its own delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Random middle games of 20 to 60 stones without a decided result.
std::vector<std::unique_ptr<Board>> positions(int count, Rule rule = FREESTYLE) {
  std::mt19937 rng(12345);
  std::vector<std::unique_ptr<Board>> out;
  while (int(out.size()) < count) {
    auto b = std::make_unique<Board>();
    b->set_rule(rule);
    int stones = 20 + int(rng() % 41);
    b->do_move(make_move(9, 9));
    bool ok = true;
    while (b->move_count < stones && ok) {
      const MoveList& ml = b->candidates();
      b->do_move(ml.moves[rng() % ml.count]);
      int d;
      ok = b->check_wld(d) == NO_RESULT;
    }
    if (ok) out.push_back(std::move(b));
  }
  return out;
}

void BM_DoUndo(benchmark::State& state) {
  auto boards = positions(16);
  std::vector<std::vector<Move>> moves;
  for (auto& b : boards) {
    const MoveList& ml = b->candidates();
    moves.emplace_back(ml.moves, ml.moves + ml.count);
    for (Move m : moves.back()) b->do_move(m), b->undo_move();  // grow the pack lists once
  }
  uint64_t before = allocations.load();
  size_t i = 0, pairs = 0;
  for (auto _ : state) {
    Board& b = *boards[i % boards.size()];
    const auto& ms = moves[i % boards.size()];
    for (Move m : ms) {
      b.do_move(m);
      b.undo_move();
    }
    pairs += ms.size();
    ++i;
  }
  state.counters["ns_per_pair"] =
      benchmark::Counter(double(pairs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_pair"] = double(allocations.load() - before) / double(pairs ? pairs : 1);
  state.SetItemsProcessed(int64_t(pairs));
}
BENCHMARK(BM_DoUndo);

void BM_IsFoulRenju(benchmark::State& state) {
  Patterns::init_exact_long();
  auto boards = positions(8, RENJU);
  size_t i = 0, tests = 0;
  for (auto _ : state) {
    Board& b = *boards[i++ % boards.size()];
    const MoveList& ml = b.candidates();
    for (int k = 0; k < ml.count; ++k) benchmark::DoNotOptimize(b.is_foul(ml.moves[k]));
    tests += ml.count;
  }
  state.SetItemsProcessed(int64_t(tests));
}
BENCHMARK(BM_IsFoulRenju);

void BM_CheckWld(benchmark::State& state) {
  auto boards = positions(16);
  size_t i = 0;
  for (auto _ : state) {
    int d = 0;
    benchmark::DoNotOptimize(boards[i++ % boards.size()]->check_wld(d));
  }
  state.SetItemsProcessed(int64_t(i));
}
BENCHMARK(BM_CheckWld);

}  // namespace
