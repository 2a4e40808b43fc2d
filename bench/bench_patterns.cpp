// Generation time of the pattern tables. Each iteration builds one table from
// scratch with both generator threads; start-up pays for FREE and EXACT_SHORT,
// the first switch to an exactly-five rule for EXACT_LONG.
#include <benchmark/benchmark.h>

#include "board.h"

namespace {

void BM_GeneratePatternTable(benchmark::State& state) {
  const auto kind = static_cast<Patterns::TableKind>(state.range(0));
  Patterns::init();  // outside the timing: the dictionary of flags words is shared
  for (auto _ : state) Patterns::regenerate(kind);
  static const char* const names[] = {"five or more, runs 0..20", "exactly five, runs 0..15",
                                      "exactly five, runs 16..20"};
  state.SetLabel(names[state.range(0)]);
}

BENCHMARK(BM_GeneratePatternTable)
    ->Arg(int(Patterns::TableKind::FREE))
    ->Arg(int(Patterns::TableKind::EXACT_SHORT))
    ->Arg(int(Patterns::TableKind::EXACT_LONG))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// One lookup per run, as the board does after a move: the code list and the
// flags of every cell, over a spread of runs of all lengths.
void BM_PatternLookup(benchmark::State& state) {
  Patterns::init();
  uint32_t x = 12345, sum = 0;
  for (auto _ : state) {
    x = x * 1664525u + 1013904223u;
    const int len = 5 + int(x >> 28) % 16;
    const PatternView v = Patterns::lookup(false, len, (x >> 3) & ((1u << len) - 1));
    sum += v.codes();
    for (int i = 0; i < len; ++i) sum += v.flags(i);
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PatternLookup);

}  // namespace
