#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pattern.h"

namespace {

enum Tables { FREE_ONLY, EXACT_ONLY, BOTH };

struct LineRun {
  int len;
  uint32_t bits;
};

// "x" is an own stone, "." an empty cell; cell 0 first.
LineRun parse(const std::string& s) {
  LineRun r{int(s.size()), 0};
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == 'x') r.bits |= 1u << i;
  return r;
}

std::string show(int len, uint32_t bits) {
  std::string s;
  for (int i = 0; i < len; ++i) s += bits >> i & 1 ? 'x' : '.';
  return s;
}

// The codes of a packed list, up to its end marker.
std::vector<int> codes_of(uint32_t list) {
  std::vector<int> v;
  for (int i = 0; i < 8 && (list >> 4 * i & 0xF) != 0xF; ++i) v.push_back(int(list >> 4 * i & 0xF));
  return v;
}

// Longest row of own stones.
int longest_row(int len, uint32_t bits) {
  int best = 0, cur = 0;
  for (int i = 0; i < len; ++i) best = std::max(best, cur = bits >> i & 1 ? cur + 1 : 0);
  return best;
}

// Number of rows of exactly n own stones.
int rows_of(int len, uint32_t bits, int n) {
  int count = 0, cur = 0;
  for (int i = 0; i <= len; ++i) {
    if (i < len && (bits >> i & 1))
      ++cur;
    else
      count += cur == n, cur = 0;
  }
  return count;
}

// Tests that look up exactly-five runs of more than 15 cells build those
// entries themselves, so the others skip that work.
class PatternTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Patterns::init(); }
};

struct EdgeCase {
  const char* run;
  Tables tables;
  std::vector<int> list;
  std::vector<std::pair<std::vector<int>, uint32_t>> flags;  // cells and their expected word
};

TEST_F(PatternTables, EdgeCaseRunsHaveTheirListsAndFlags) {
  const std::vector<EdgeCase> cases = {
      {"xxxx.", BOTH, {FOUR}, {{{4}, 0x01000402}}},
      {".xxxx.", BOTH, {OPEN_FOUR}, {{{0, 5}, 0x00020002}}},
      {"..xxx..", BOTH, {OPEN_THREE}, {{{0, 6}, 0x00000808}, {{1, 5}, 0x02080804}}},
      {".xxx.", BOTH, {THREE}, {{{0, 4}, 0x04001008}}},
      {"..xx..", BOTH, {OPEN_TWO}, {{{0, 5}, 0x08202020}, {{1, 4}, 0x08002010}}},
      {".xx..", BOTH, {TWO}, {{{0, 3, 4}, 0x10004020}}},
      {"...x...", BOTH, {OPEN_ONE},
       {{{0, 6}, 0x00008080}, {{1, 5}, 0x20808040}, {{2, 4}, 0x20008040}}},
      {".......", BOTH, {}, {{{0, 6}, MAKE_ONE}, {{1, 2, 3, 4, 5}, MAKE_OPEN_ONE}}},
      {"xxxxxx", EXACT_ONLY, {OVERLINE}, {}},
      {"xxxxxx", FREE_ONLY, {FIVE}, {}},
      {"xxxx.x", EXACT_ONLY, {}, {{{4}, MAKE_OVERLINE}}},
      {"xxxx.x", FREE_ONLY, {FOUR}, {}},
      {"x....x", EXACT_ONLY, {}, {{{0, 1, 2, 3, 4, 5}, 0}}},
      {"x....x", FREE_ONLY, {ONE}, {{{1, 2, 3, 4}, 0x40010080}}},
      {"xx...x", EXACT_ONLY, {}, {}},
      {"xx...x", FREE_ONLY, {TWO}, {}},
      {"x.xxx.x", BOTH, {FOUR, FOUR}, {{{1, 5}, 0x01000402}}},
      {"x..x..x", BOTH, {TWO, TWO}, {}},
      {"x.x.x.x.x", BOTH, {THREE, THREE}, {}},
      {"x.xx...", BOTH, {THREE}, {{{4}, 0x84001008}, {{1}, 0x04201008}}},
      {"xxxxx.xxxxxx", EXACT_ONLY, {OVERLINE}, {}},
      {"xxxxx.", EXACT_ONLY, {FIVE}, {{{5}, MAKE_OVERLINE}}},
      {"xxxxx.", FREE_ONLY, {FIVE}, {{{5}, 0}}},
  };
  for (const EdgeCase& ec : cases) {
    const LineRun r = parse(ec.run);
    for (bool exact : {false, true}) {
      if ((exact && ec.tables == FREE_ONLY) || (!exact && ec.tables == EXACT_ONLY)) continue;
      SCOPED_TRACE(std::string(ec.run) + (exact ? " exactly five" : " five or more"));
      const PatternView v = Patterns::lookup(exact, r.len, r.bits);
      EXPECT_EQ(codes_of(v.codes()), ec.list);
      for (const auto& [cells, word] : ec.flags)
        for (int c : cells) EXPECT_EQ(v.flags(c), word) << "cell " << c;
    }
  }
}

// The stored list shows only the open four, but flags come from the full
// list, which still holds the single stone a move on cell 7 would make.
TEST_F(PatternTables, FlagsComeFromTheFullListNotTheStoredOne) {
  const LineRun r = parse(".xxxx.......");
  for (bool exact : {false, true}) {
    const PatternView v = Patterns::lookup(exact, r.len, r.bits);
    EXPECT_EQ(codes_of(v.codes()), std::vector<int>{OPEN_FOUR});
    EXPECT_TRUE(v.flags(7) & MAKE_OPEN_ONE) << exact;
  }
}

// Closed patterns of one code all count, also where neighbours share a stone,
// so a long run can list more codes than any short one: five in the
// five-or-more table, four in the exactly-five one.
TEST_F(PatternTables, LongRunsCanListManyPatterns) {
  EXPECT_EQ(codes_of(Patterns::lookup(false, 18, parse("xx.x..xx..xx..xx.x").bits).codes()),
            (std::vector<int>{THREE, THREE, THREE, THREE, THREE}));
  EXPECT_EQ(codes_of(Patterns::lookup(true, 15, parse("x..xx.x.x..x..x").bits).codes()),
            (std::vector<int>{THREE, THREE, TWO, TWO}));
}

TEST_F(PatternTables, RunsShorterThanFiveHoldNothing) {
  for (bool exact : {false, true})
    for (int len = 0; len < 5; ++len)
      for (uint32_t bits = 0; bits < (1u << len); ++bits) {
        const PatternView v = Patterns::lookup(exact, len, bits);
        EXPECT_EQ(v.codes(), 0xFFFFFFFFu) << show(len, bits);
        for (int c = 0; c < len; ++c) EXPECT_EQ(v.flags(c), 0u) << show(len, bits) << " cell " << c;
      }
}

// Checks one entry against direct scans of the run: fives and overlines in
// the list and on the cells, zero flags on own stones, the list's packing.
void check_against_scan(bool exact, int len, uint32_t bits) {
  SCOPED_TRACE(show(len, bits) + (exact ? " exactly five" : " five or more"));
  const PatternView v = Patterns::lookup(exact, len, bits);
  const std::vector<int> list = codes_of(v.codes());

  // Ascending, ended by 0xF and padded with 0xF above the end.
  for (size_t i = 1; i < list.size(); ++i) ASSERT_LE(list[i - 1], list[i]);
  for (size_t i = list.size(); i < 8; ++i) ASSERT_EQ(v.codes() >> 4 * i & 0xF, 0xFu);
  // Short runs never list more than four codes (three for exactly five);
  // long ones can, but stay well inside the eight nibbles of the list.
  ASSERT_LE(list.size(), size_t(len <= 14 ? (exact ? 3 : 4) : (exact ? 4 : 5)));

  const int longest = longest_row(len, bits);
  const bool overline = exact && longest >= 6;
  const bool five = exact ? rows_of(len, bits, 5) > 0 : longest >= 5;
  const auto has = [&](int code) { return std::find(list.begin(), list.end(), code) != list.end(); };
  ASSERT_EQ(has(OVERLINE), overline);
  ASSERT_EQ(has(FIVE), five && !overline);
  if (overline || five) {
    ASSERT_EQ(list.size(), 1u);
  }

  for (int c = 0; c < len; ++c) {
    const uint32_t w = v.flags(c);
    if (bits >> c & 1) {
      ASSERT_EQ(w, 0u) << "own stone on cell " << c;
      continue;
    }
    if (len < 5) {
      ASSERT_EQ(w, 0u) << "cell " << c;
      continue;
    }
    const uint32_t with_c = bits | 1u << c;
    const bool makes_five = exact ? rows_of(len, bits, 5) == 0 && rows_of(len, with_c, 5) > 0
                                  : longest < 5 && longest_row(len, with_c) >= 5;
    const bool makes_overline = exact && longest < 6 && longest_row(len, with_c) >= 6;
    ASSERT_EQ(bool(w & MAKE_FIVE), makes_five) << "cell " << c;
    ASSERT_EQ(bool(w & MAKE_OVERLINE), makes_overline) << "cell " << c;
    if (w & FOUR_KEEPS_THREE) {
      ASSERT_TRUE(w & MAKE_FOUR) << "cell " << c;
    }
  }
  for (int c = len; c < Patterns::MAX_RUN; ++c) ASSERT_EQ(v.flags(c), 0u) << "past the run, cell " << c;
}

TEST_F(PatternTables, AllRunsUpToTwelveCellsAgreeWithAScan) {
  for (bool exact : {false, true})
    for (int len = 0; len <= 12; ++len)
      for (uint32_t bits = 0; bits < (1u << len); ++bits) {
        check_against_scan(exact, len, bits);
        if (HasFatalFailure()) return;
      }
}

TEST_F(PatternTables, RandomLongRunsAgreeWithAScan) {
  Patterns::init_exact_long();
  std::mt19937 rng(20240611);
  for (int i = 0; i < 8000; ++i) {
    const int len = 13 + int(rng() % 8);  // 13..20, exactly five past 15 included
    uint32_t bits = rng() & ((1u << len) - 1);
    if (i % 2) bits &= rng();  // sparser runs too
    check_against_scan(i % 4 < 2, len, bits);
    if (HasFatalFailure()) return;
  }
}

TEST_F(PatternTables, InitialisingTwiceChangesNothing) {
  Patterns::init_exact_long();
  const PatternView before = Patterns::lookup(false, 20, 0x5A5A5);
  const uint32_t codes = before.codes(), flag = before.flags(3);
  Patterns::init();
  Patterns::init_exact_long();
  EXPECT_TRUE(Patterns::exact_long_ready());
  const PatternView after = Patterns::lookup(false, 20, 0x5A5A5);
  EXPECT_EQ(after.p, before.p);
  EXPECT_EQ(after.codes(), codes);
  EXPECT_EQ(after.flags(3), flag);
}

// The move picker's exchange values. A gain bit (the first seven) never
// lowers a value and a loss bit (the last seven) never raises it, the empty
// word is worth nothing, and a move's value, four lines of the side to move
// added and four of the opponent taken away, fits the picker's 16 bits.
TEST(SeeValues, MonotoneAndBounded) {
  EXPECT_EQ(SeeTable[0], 0);
  int lo = 0, hi = 0;
  for (int g = 0; g < 1 << 14; ++g) {
    lo = std::min<int>(lo, SeeTable[g]);
    hi = std::max<int>(hi, SeeTable[g]);
    for (int i = 0; i < 14; ++i) {
      if (g >> i & 1) continue;
      const int with = SeeTable[g | 1 << i];
      if (i < 7) {
        ASSERT_GE(with, SeeTable[g]) << "gain bit " << i << " of " << g;
      } else {
        ASSERT_LE(with, SeeTable[g]) << "loss bit " << i << " of " << g;
      }
    }
  }
  EXPECT_LE(4 * (hi - lo), INT16_MAX);
}

}  // namespace
