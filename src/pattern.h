// Kestrune, a gomoku engine.
// pattern: the vocabulary of line patterns (codes, the per-cell flags word,
// line types and cell classes) and the two pattern tables that map every run
// of a line to its patterns and the flags of its cells. patterngen.cpp builds
// the tables.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "types.h"

// ---------------------------------------------------------------------------
// Codes and flags

enum PatternCode : int {
  OVERLINE, FIVE, OPEN_FOUR, FOUR, OPEN_THREE, THREE, OPEN_TWO, TWO, OPEN_ONE, ONE,
  PATTERN_NB = 10
};

// The per-cell threat word. Bit k (k = code) is MAKE_k; SPEND = code + 7,
// LEAVE = code + 14, BREAK = code + 21 for codes FOUR..ONE.
enum CellFlag : uint32_t {
  MAKE_OVERLINE = 1u << 0, MAKE_FIVE = 1u << 1, MAKE_OPEN_FOUR = 1u << 2, MAKE_FOUR = 1u << 3,
  MAKE_OPEN_THREE = 1u << 4, MAKE_THREE = 1u << 5, MAKE_OPEN_TWO = 1u << 6, MAKE_TWO = 1u << 7,
  MAKE_OPEN_ONE = 1u << 8, MAKE_ONE = 1u << 9,
  SPEND_FOUR = 1u << 10, SPEND_OPEN_THREE = 1u << 11, SPEND_THREE = 1u << 12,
  SPEND_OPEN_TWO = 1u << 13, SPEND_TWO = 1u << 14, SPEND_OPEN_ONE = 1u << 15, SPEND_ONE = 1u << 16,
  LEAVE_FOUR = 1u << 17, LEAVE_OPEN_THREE = 1u << 18, LEAVE_THREE = 1u << 19,
  LEAVE_OPEN_TWO = 1u << 20, LEAVE_TWO = 1u << 21, LEAVE_OPEN_ONE = 1u << 22, LEAVE_ONE = 1u << 23,
  BREAK_FOUR = 1u << 24, BREAK_OPEN_THREE = 1u << 25, BREAK_THREE = 1u << 26,
  BREAK_OPEN_TWO = 1u << 27, BREAK_TWO = 1u << 28, BREAK_OPEN_ONE = 1u << 29, BREAK_ONE = 1u << 30,
  FOUR_KEEPS_THREE = 1u << 31,
  MAKE_BITS = 0x3FF
};

// Under exactly five both colours, under renju black alone, look runs up in
// the exactly-five table; everything else uses the five-or-more table.
constexpr bool exact_table_for(Rule r, Piece c) { return r == EXACT_FIVE || (r == RENJU && c == BLACK); }

// ---------------------------------------------------------------------------
// Line types and cell classes

// What a stone makes on one line: the strongest pattern it adds there, read
// from the MAKE bits of the cell's flags word.
enum LineType : int {
  LT_NONE, LT_ONE, LT_OPEN_ONE, LT_TWO, LT_OPEN_TWO, LT_THREE, LT_OPEN_THREE, LT_FOUR,
  LT_OPEN_FOUR, LT_FIVE, LT_NB
};

// MAKE_FIVE is bit 1 and MAKE_ONE bit 9: the lowest MAKE bit set is the
// strongest pattern made. An overline is not a gain.
constexpr int line_type(uint32_t flags) {
  const uint32_t make = (flags >> 1) & 0x1FF;
  return make ? 9 - __builtin_ctz(make) : LT_NONE;
}

// line_type by the MAKE bits (the low ten bits of a flags word), for the
// board's upkeep, which asks it twice for every changed word of every move:
// one load instead of a bit scan and a branch.
struct LineTypeTable {
  uint8_t of[1024];
  constexpr LineTypeTable() : of() {
    for (uint32_t make = 0; make < 1024; ++make) of[make] = uint8_t(line_type(make));
  }
};
inline constexpr LineTypeTable LineTypes{};

// A cell's key packs its four line types: type of direction d times 10^d.
constexpr int KEY_NB = 10000;
constexpr int KeyStep[4] = {1, 10, 100, 1000};

// What a stone on a cell makes across its four lines, strongest first.
enum CellClass : uint8_t {
  C_NONE,
  C_FIVE,            // completes a five
  C_OPEN_FOUR,       // an open four: wins unless the opponent has a five first
  C_DOUBLE_FOUR,     // two fours: wins the same way
  C_FOUR_THREE,      // a four and an open three: wins unless the block counters
  C_FOUR_THREE_CLOSED,  // a four and a closed three: the three may four next
  C_FOUR_TWO,        // a four and an open two
  C_FOUR,            // a four alone
  C_DOUBLE_THREE,    // two open threes
  C_THREE_THREE,     // an open three and a closed three
  C_THREE_TWO,       // an open three and an open two
  C_OPEN_THREE,      // an open three alone
  C_DOUBLE_CLOSED_THREE,
  C_CLOSED_THREE_TWO,
  C_CLOSED_THREE,
  C_DOUBLE_TWO,      // two open twos
  C_TWO_TWO,         // an open two and a closed two
  C_OPEN_TWO,
  C_TWO,
  C_ONES,            // only ones
  CLASS_NB
};

// The class of a stone whose line types per direction are counted in n.
constexpr CellClass classify(const int (&n)[LT_NB]) {
  if (n[LT_FIVE]) return C_FIVE;
  if (n[LT_OPEN_FOUR]) return C_OPEN_FOUR;
  if (n[LT_FOUR] >= 2) return C_DOUBLE_FOUR;
  if (n[LT_FOUR])
    return n[LT_OPEN_THREE] ? C_FOUR_THREE
         : n[LT_THREE]      ? C_FOUR_THREE_CLOSED
         : n[LT_OPEN_TWO]   ? C_FOUR_TWO
                            : C_FOUR;
  if (n[LT_OPEN_THREE] >= 2) return C_DOUBLE_THREE;
  if (n[LT_OPEN_THREE])
    return n[LT_THREE] ? C_THREE_THREE : n[LT_OPEN_TWO] ? C_THREE_TWO : C_OPEN_THREE;
  if (n[LT_THREE] >= 2) return C_DOUBLE_CLOSED_THREE;
  if (n[LT_THREE]) return n[LT_OPEN_TWO] ? C_CLOSED_THREE_TWO : C_CLOSED_THREE;
  if (n[LT_OPEN_TWO] >= 2) return C_DOUBLE_TWO;
  if (n[LT_OPEN_TWO]) return n[LT_TWO] ? C_TWO_TWO : C_OPEN_TWO;
  if (n[LT_TWO]) return C_TWO;
  if (n[LT_ONE] || n[LT_OPEN_ONE]) return C_ONES;
  return C_NONE;
}

// The class of every cell key.
struct ClassTable {
  uint8_t of[KEY_NB];
  constexpr ClassTable() : of() {
    for (int key = 0; key < KEY_NB; ++key) {
      int n[LT_NB] = {};
      for (int d = 0, k = key; d < 4; ++d, k /= 10) ++n[k % 10];
      of[key] = classify(n);
    }
  }
  constexpr uint8_t operator[](int key) const { return of[key]; }
};
inline constexpr ClassTable ClassOf{};

// A cell's combination: its four line types whatever their directions, the
// multiset of the key's digits. A stone's worth does not depend on which line
// runs which way, so tables over combinations are the key's tables folded by
// the board's symmetries: C(13,4) = 715 of them (four types of ten, with
// repetition), numbered in lexicographic order of the sorted types, from four
// LT_NONE (0) to four LT_FIVE (714). key_of is each combination's key with its
// types in ascending order from direction 0: ClassOf[key_of[i]] is its class.
constexpr int COMBO_NB = 715;
struct ComboTable {
  uint16_t of[KEY_NB];
  uint16_t key_of[COMBO_NB];
  constexpr ComboTable() : of(), key_of() {
    int sorted_index[KEY_NB] = {};
    int i = 0;
    for (int a = 0; a < LT_NB; ++a)
      for (int b = a; b < LT_NB; ++b)
        for (int c = b; c < LT_NB; ++c)
          for (int d = c; d < LT_NB; ++d) {
            const int key = a + b * 10 + c * 100 + d * 1000;
            sorted_index[key] = i;
            key_of[i++] = uint16_t(key);
          }
    for (int key = 0; key < KEY_NB; ++key) {
      int t[4] = {key % 10, key / 10 % 10, key / 100 % 10, key / 1000};
      for (int x = 1; x < 4; ++x)  // insertion sort, ascending
        for (int y = x; y > 0 && t[y] < t[y - 1]; --y) {
          const int s = t[y];
          t[y] = t[y - 1], t[y - 1] = s;
        }
      of[key] = uint16_t(sorted_index[t[0] + t[1] * 10 + t[2] * 100 + t[3] * 1000]);
    }
  }
  constexpr uint16_t operator[](int key) const { return of[key]; }
};
inline constexpr ComboTable ComboOf{};

// The classes that win outright for the side that gets to play them (unless
// the other side has a five first): open four, double four, four-three.
inline bool wins_outright(int cls) { return cls >= C_OPEN_FOUR && cls <= C_FOUR_THREE; }
// How many cells of those classes a side has, from its class counts.
inline int outright_wins(const int16_t* counts) {
  return counts[C_OPEN_FOUR] + counts[C_DOUBLE_FOUR] + counts[C_FOUR_THREE];
}

// What a stone is worth to the move picker on one line, from 14 bits of a
// colour's flags word for codes FOUR..ONE: seven that count as that colour's
// gains (the MAKE bits of the side to move, bits 3..9; the LEAVE bits of the
// opponent, 17..23), then seven that count as its losses (SPEND, 10..16;
// BREAK, 24..30). The picker adds the value for the side to move and
// subtracts it for the opponent.
struct SeeValues {
  // Weights of the 14 index bits: gains first, then losses.
  static constexpr int Weight[14] = {2048, 2048, 256, 256, 16, 16, 1, 0, 0, -256, -256, -16, -16, -1};
  int16_t of[1 << 14];
  constexpr SeeValues() : of() {
    for (int g = 0; g < (1 << 14); ++g) {
      int v = 0;
      for (int i = 0; i < 14; ++i)
        if (g >> i & 1) v += Weight[i];
      of[g] = int16_t(v);
    }
  }
  constexpr int16_t operator[](int g) const { return of[g]; }
};
inline constexpr SeeValues SeeTable{};

// ---------------------------------------------------------------------------
// The pattern tables

namespace Patterns {

// Entry layout. Every run of len cells whose own stones are `bits` (cell 0 in
// bit 0) owns the entry at index bits + 2^len - 1, ENTRY_SLOTS 16-bit slots
// long:
//   slots 0, 1  the packed pattern-code list (low half, high half): codes in
//               nibbles from the low end, ended by 0xF, 0xF above the end.
//   slot 2 + i  index into FlagWords of the CellFlags word of cell i (index 0
//               is the word 0: own stones, cells past the run, short runs).
// Distinct flags words are few (about 6100, densely stored: 25 KB), so indices
// instead of words halve the tables.
constexpr int ENTRY_SLOTS = 22;
constexpr int FLAG_WORDS_NB = 1 << 16;
constexpr int MAX_RUN = 20;
constexpr int SHORT_EXACT_RUN = 15;  // Pattern_s covers these before init_exact_long()

extern uint32_t FlagWords[FLAG_WORDS_NB];
extern const uint16_t* Pattern_f;  // five or more wins, runs of 0..20 cells
extern const uint16_t* Pattern_s;  // exactly five wins, runs of 0..15 cells, 0..20 once
                                 // init_exact_long() has run

// Builds Pattern_f and the short part of Pattern_s. Idempotent and thread-safe;
// every new Board calls it.
void init();
// Extends Pattern_s to runs of 16..20 cells. Idempotent and thread-safe; called
// when a rule that needs exactly-five lookups of long runs is put in force,
// while no search runs.
void init_exact_long();
bool exact_long_ready();

// Memory the tables hold once built: the five-or-more table with the short
// exactly-five table and its lists, and, with exact_long, the exactly-five
// table of long runs. The scratch of building the long table comes on top
// while it is built.
size_t memory_bytes(bool exact_long);
size_t exact_long_scratch_bytes();

// Builds one table again, from scratch, into memory that is released again;
// the published tables are left alone. For measuring the generator.
enum class TableKind { FREE, EXACT_SHORT, EXACT_LONG };
void regenerate(TableKind kind);

}  // namespace Patterns

// A read-only view of one pattern-table entry: the packed code list (nibbles
// from the low end, ended by 0xF) and the flags word of every cell of the run.
struct PatternView {
  const uint16_t* p;
  uint32_t codes() const { return p[0] | uint32_t(p[1]) << 16; }
  uint32_t flags(int i) const { return Patterns::FlagWords[p[2 + i]]; }
};

namespace Patterns {

// exact selects the exactly-five table. 0 <= len <= 20, bits < 2^len; runs of
// more than 15 cells need init_exact_long() in the exactly-five table.
inline PatternView lookup(bool exact, int len, uint32_t bits) {
  assert(!exact || len <= SHORT_EXACT_RUN || exact_long_ready());
  size_t idx = size_t(bits) + (size_t(1) << len) - 1;
  return {(exact ? Pattern_s : Pattern_f) + idx * ENTRY_SLOTS};
}

}  // namespace Patterns

