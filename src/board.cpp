// Kestrune, a gomoku engine.
// board: geometry, Zobrist keys, pattern tables, the incremental position,
// three packs, fouls and the game result.
#include "board.h"

#include <cstring>
#include <iostream>
#include <ostream>

#include "thread.h"

// ===========================================================================
// Geometry and keys

const int D[4] = {1, 31, 32, 33};
const int N2[16] = {-66, -64, -62, -33, -32, -31, -2, -1, 1, 2, 31, 32, 33, 62, 64, 66};
const int N3[32] = {-99, -96, -93, -66, -65, -64, -63, -62, -34, -33, -32,
                    -31, -30, -3,  -2,  -1,  1,   2,   3,   30,  31,  32,
                    33,  34,  62,  63,  64,  65,  66,  93,  96,  99};
const int N4[32] = {-132, -128, -124, -99, -96, -93, -66, -64, -62, -33, -32,
                    -31,  -4,   -3,   -2,  -1,  1,   2,   3,   4,   31,  32,
                    33,   62,   64,   66,  93,  96,  99,  124, 128, 132};

uint64_t Zobrists[2][ARRAY_CELLS];
int LineLength[LINE_NB];

int32_t Board::indexOfTable[ARRAY_CELLS][4];
int32_t Board::indexOnTable[ARRAY_CELLS][4];
uint16_t Board::slotTable[ARRAY_CELLS][4];
int16_t Board::seeTable[16384];
bool Board::tables_ready = false;
std::mutex Board::tables_mutex;

namespace {

// Weights of the 14 index bits of seeTable: gains first, then losses.
constexpr int SeeWeight[14] = {2048, 2048, 256, 256, 16, 16, 1, 0, 0, -256, -256, -16, -16, -1};

void init_lines() {
  for (int m = 0; m < ARRAY_CELLS; ++m) {
    if (!is_board_cell(m)) continue;
    int x = move_x(Move(m)), y = move_y(Move(m));
    Board::indexOfTable[m][0] = x, Board::indexOnTable[m][0] = y;
    Board::indexOfTable[m][2] = 20 + y, Board::indexOnTable[m][2] = x;
    for (int d : {1, 3}) {
      int c = m, steps = 0;
      while (is_board_cell(c - D[d])) c -= D[d], ++steps;
      int x0 = move_x(Move(c)), y0 = move_y(Move(c));
      int line = d == 3 ? (x0 == 0 ? 40 + y0 : 59 + x0) : (x0 == 0 ? 79 + y0 : 98 + x0);
      Board::indexOfTable[m][d] = line, Board::indexOnTable[m][d] = steps;
    }
  }
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (is_board_cell(m))
      for (int d = 0; d < 4; ++d) {
        int& len = LineLength[Board::indexOfTable[m][d]];
        if (Board::indexOnTable[m][d] + 1 > len) len = Board::indexOnTable[m][d] + 1;
        Board::slotTable[m][d] = uint16_t(Board::indexOfTable[m][d] * LINE_SLOTS + Board::indexOnTable[m][d]);
      }
}

void init_zobrist() {
  uint64_t s = 1070372;
  for (auto& colour : Zobrists)
    for (uint64_t& z : colour) {
      s ^= s >> 12, s ^= s << 25, s ^= s >> 27;
      z = s * 0x2545F4914F6CDD1DULL;
    }
}

void init_see() {
  for (int g = 0; g < 16384; ++g) {
    int v = 0;
    for (int i = 0; i < 14; ++i)
      if (g >> i & 1) v += SeeWeight[i];
    Board::seeTable[g] = int16_t(v);
  }
}

}  // namespace

void Board::table_init() {
  Patterns::init();
  init_lines();
  init_zobrist();
  init_see();
  Eval::init();
  tables_ready = true;
}

// ===========================================================================
// Pattern tables
//
// The tables are generated from the pattern rules at start-up. Terms: a
// window is five consecutive cells [i, i + 4] of a run; a group is a set of
// windows that stands for one potential pattern; a run's full list is its
// pattern count per code after the counting rules. Both the stored list and
// all cell flags derive from full lists.
//
// Pass 1 walks the runs of one length from the most stones to the fewest
// (bits descending), so every run a group code looks ahead to (one stone more,
// a larger bits value) is done already. Per run it memoises the class of the
// group of every window (open, closed or no pattern, two bits per window) and
// the full list. Lengths are independent and are shared by two threads.
// Pass 2 writes the entries: the flags of cell c compare the run's full list
// with that of the run with an own stone on c (same length) and with those of
// the two pieces an other stone on c leaves (shorter runs).

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Patterns {
uint32_t FlagWords[FLAG_WORDS_NB];
const uint16_t* Pattern_f = nullptr;
const uint16_t* Pattern_s = nullptr;
}  // namespace Patterns

namespace {

using namespace Patterns;

constexpr size_t TABLE_ENTRIES = size_t(1) << (MAX_RUN + 1);
constexpr size_t SHORT_EXACT_ENTRIES = size_t(1) << (SHORT_EXACT_RUN + 1);

// Index of the first run of len cells, in the tables and in full lists alike.
constexpr size_t first_of(int len) { return (size_t(1) << len) - 1; }

// Mask of cells from..to, inclusive; empty for from = to + 1.
constexpr uint32_t cells(int from, int to) { return (uint32_t(2) << to) - (uint32_t(1) << from); }
constexpr uint32_t row(uint32_t bits, int n) {  // bit i: cells i .. i + n - 1 all hold stones
  uint32_t r = bits;
  for (int i = 1; i < n; ++i) r &= bits >> i;
  return r;
}
constexpr bool is_open(int code) {
  return code == OPEN_FOUR || code == OPEN_THREE || code == OPEN_TWO || code == OPEN_ONE;
}
constexpr bool is_closed(int code) {
  return code == FOUR || code == THREE || code == TWO || code == ONE;
}
constexpr uint8_t StonesIn5[32] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                   1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5};

// Zero-filled memory for the tables and the generator's scratch, some 200 MB
// touched once. On Linux it comes from mmap, 2 MB aligned and marked for
// transparent huge pages: with 4 KB pages the first-touch faults alone cost
// more than the generation, and lookups later miss the TLB less.
struct Block {
  void* base = nullptr;
  size_t size = 0;
  void* data = nullptr;
};

Block block_alloc(size_t bytes) {
#if defined(__linux__)
  constexpr size_t HUGE_PAGE = size_t(2) << 20;
  const size_t size = bytes + HUGE_PAGE;
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  void* data = reinterpret_cast<void*>(aligned);
  madvise(data, bytes, MADV_HUGEPAGE);
  return {base, size, data};
#else
  void* p = std::calloc(bytes, 1);
  if (!p) throw std::bad_alloc();
  return {p, bytes, p};
#endif
}

void block_free(Block& b) {
#if defined(__linux__)
  if (b.base) munmap(b.base, b.size);
#else
  std::free(b.base);
#endif
  b = Block();
}

// A full list: nibble k counts the patterns of code k. A run has at most 16
// windows and so at most 16 patterns; generation checks that no count passes
// 15 (GenerationFault).
using Counts = uint64_t;

// Full lists of all runs of one variant, indexed like the tables.
struct FullLists {
  Block block;
  Counts* at(int len) const { return static_cast<Counts*>(block.data) + first_of(len); }
};

std::mutex InitMutex;
bool ShortReady = false;
std::atomic<bool> LongReady{false};
FullLists ExactShort;  // kept for the long exactly-five entries
uint16_t* TableExactShort = nullptr;
// Set on a count or list that does not fit its nibbles or a full dictionary;
// never seen, checked once generation is done.
std::atomic<bool> GenerationFault{false};

// Window classes in the pass-1 memo. A group's code follows from its class
// and its k stones per window: 10 - 2k when open, 11 - 2k when closed (FIVE
// counts as closed).
constexpr uint32_t OPEN = 0, CLOSED = 1, NONE = 3;

struct Group {
  uint32_t stones;   // the stones common to all its windows
  uint32_t windows;  // its window indices
  uint32_t beyond;   // windows wholly outside its reach
  int code;
};

// Windows a..b widened by one cell each side for one or two windows: the
// windows of the run that lie wholly outside that reach.
constexpr uint32_t beyond_reach(int a, int b, bool widen) {
  const int lo = a - widen, hi = b + 4 + widen;
  return (lo >= 5 ? cells(0, lo - 5) : 0) | ~cells(0, hi);
}

// Splits the windows of the run into groups and codes them. Returns the
// number of groups that are patterns, stored in out in window order (a five
// group first) with their codes in the nibbles of codes and as bits of
// present, and the memo word of the run (class per window, NONE where there
// is no pattern).
// memo holds the words of the runs of this length with more stones.
template <bool Exact>
int code_groups(int len, uint32_t bits, const uint32_t* memo, Group* out, uint32_t& classes,
                uint64_t& codes, uint32_t& present) {
  const int n = len - 4;
  uint32_t active = (bits | bits >> 1 | bits >> 2 | bits >> 3 | bits >> 4) & cells(0, n - 1);
  if (Exact)  // an own stone next to the window would make six
    active &= ~(bits << 1 | bits >> 5);
  // Windows i and i + 1 hold the same stones exactly when cells i and i + 5
  // are empty: groups of equal stones are runs of consecutive windows.
  const uint32_t same = active & active >> 1 & ~bits & ~(bits >> 5);
  uint32_t link = same;
  classes = ~0u;
  codes = 0;
  present = 0;
  int m = 0;
  if (!Exact) {
    // Windows alone with their stones join when their empty cells agree, that
    // is when cells i and i + 5 both hold stones; such windows are consecutive
    // too. Windows full of stones have no empty cells, so every five of the run,
    // near or far, falls into one group (only decided lines hold two).
    const uint32_t alone = active & ~same & ~(same << 1);
    link |= alone & alone >> 1 & bits & bits >> 5;
    if (const uint32_t fives = row(bits, 5) & active) {
      const int a = __builtin_ctz(fives), b = 31 - __builtin_clz(fives);
      const uint32_t others = fives & (fives - 1);
      codes = FIVE;
      const uint32_t common = b <= a + 4 ? bits & cells(b, a + 4) : 0;
      present = 1u << FIVE;
      out[m++] = {common, fives, beyond_reach(a, b, !(others & (others - 1))), FIVE};
      for (uint32_t f = fives; f; f &= f - 1) classes ^= (NONE ^ CLOSED) << 2 * __builtin_ctz(f);
      active &= ~fives;
    }
  }
  while (active) {
    const int a = __builtin_ctz(active);
    const int b = a + __builtin_ctz(~(link >> a));
    active &= ~0u << (b + 1);
    const bool joined = !Exact && b > a && (bits >> a & 1);
    const int k = StonesIn5[bits >> a & 31];
    const uint32_t empties = ~bits & (joined ? 31u << a : cells(a, b + 4));
    uint32_t cls;
    if (k == 5)
      cls = CLOSED;
    else if (k == 4)
      cls = empties & (empties - 1) ? OPEN : CLOSED;  // two completing cells or one
    else {
      // One stone more on any empty cell: the best class among the groups our
      // windows holding that cell then belong to.
      cls = NONE;
      for (uint32_t es = empties; es && cls != OPEN; es &= es - 1) {
        const int e = __builtin_ctz(es);
        const uint32_t next = memo[bits | 1u << e];
        if (!joined)  // our windows holding e share their stones: one group there
          cls = std::min(cls, next >> 2 * std::min(b, e) & 3);
        else {  // all our windows hold e; classes are 00, 01 or 11
          const uint32_t f = next >> 2 * a & cells(0, 2 * (b - a) + 1) & 0x55555555u;
          const uint32_t any = ~next >> 2 * a & cells(0, 2 * (b - a) + 1) & 0x55555555u;
          cls = std::min(cls, any ? OPEN : f & ~(next >> (2 * a + 1)) ? CLOSED : NONE);
        }
      }
      if (cls == NONE) continue;
    }
    classes &= ~cells(2 * a, 2 * b + 1) | (0x55555555u * cls);
    const uint32_t stones = bits & (joined ? cells(b, a + 4) : 31u << a);
    const int code = int(10 - 2 * k + cls);
    codes |= uint64_t(code) << 4 * m;
    present |= 1u << code;
    out[m++] = {stones, cells(a, b), beyond_reach(a, b, b - a <= 1), code};
  }
  return m;
}
// Marks, in a word of nibbles, the nibbles equal to v: bit 4i + 3 for nibble i.
constexpr uint64_t nibbles_equal(uint64_t word, uint32_t v) {
  const uint64_t x = word ^ (0x1111111111111111ull * v);
  return ~(((x & 0x7777777777777777ull) + 0x7777777777777777ull) | x) & 0x8888888888888888ull;
}

// The counting rules: which of the run's m patterns (codes: their codes, one
// nibble per pattern; present: the codes that occur) enter its full list.
// Patterns are taken by code, strongest first, then in window order.
template <bool Exact>
Counts count_patterns(const Group* g, int m, uint64_t codes, uint32_t present) {
  if (m <= 1) return m ? Counts(1) << 4 * g[0].code : 0;
  if (m < 16) codes |= ~0ull << 4 * m;  // unused nibbles read as no code
  uint32_t all_stronger = 0;      // stones of all patterns of stronger codes
  uint32_t counted_stronger = 0;  // stones of counted patterns of stronger codes
  uint32_t counted = 0;           // counted patterns of stronger codes (bit i)
  uint64_t up_to_code = 0;        // patterns of this or a stronger code (bit 4i + 3)
  Counts counts = 0;
  for (; present; present &= present - 1) {
    const int code = __builtin_ctz(present);
    const uint64_t of_code = nibbles_equal(codes, code);
    up_to_code |= of_code;
    uint32_t counted_same = 0, all_same = 0, counted_now = 0;
    for (uint64_t qs = of_code; qs; qs &= qs - 1) {
      const int q = __builtin_ctzll(qs) >> 2;
      const Group& Q = g[q];
      all_same |= Q.stones;
      if (Q.stones & counted_stronger) continue;                    // (i)
      if (is_closed(code) && (Q.stones & all_stronger)) continue;  // (i)
      if (is_open(code) && (Q.stones & counted_same)) continue;    // (ii)
      bool out = false;
      // (iii): too close to a counted stronger pattern.
      for (uint32_t ps = counted; ps && !out; ps &= ps - 1) {
        const Group& P = g[__builtin_ctz(ps)];
        if (!Exact && P.code == FOUR) continue;
        const uint32_t free_windows = Q.windows & P.beyond;
        const bool need_two = is_open(code) && (P.code == THREE || P.code == OPEN_TWO || P.code == TWO);
        out = need_two ? !(free_windows & (free_windows - 1)) : !free_windows;
      }
      if (out) continue;
      // (iv): every stone lies in other patterns of this or a stronger code,
      // and it shares stones with at least two of them.
      if (Q.stones) {
        uint32_t cover = 0;
        int sharing = 0;
        for (uint64_t ps = up_to_code & ~(8ull << 4 * q); ps; ps &= ps - 1) {
          const uint32_t st = g[__builtin_ctzll(ps) >> 2].stones;
          if (st & Q.stones) cover |= st, ++sharing;
        }
        if (sharing >= 2 && !(Q.stones & ~cover)) continue;
      }
      counted_same |= Q.stones;
      counted_now |= 1u << q;
      if ((counts >> 4 * code & 0xF) == 0xF) GenerationFault = true;
      counts += Counts(1) << 4 * code;
    }
    all_stronger |= all_same;
    counted_stronger |= counted_same;
    counted |= counted_now;
  }
  return counts;
}

// Pass 1 for one length: the full lists of all runs of len cells. memo is
// scratch for 2^len words.
template <bool Exact>
void build_full_lists(int len, Counts* full, uint32_t* memo) {
  const uint32_t nb = uint32_t(1) << len;
  if (len < 5) {
    std::fill(full, full + nb, Counts(0));
    return;
  }
  Group groups[16];
  for (uint32_t bits = nb; bits-- > 0;) {
    uint64_t codes;
    uint32_t present;
    const int m = code_groups<Exact>(len, bits, memo, groups, memo[bits], codes, present);
    // One OVERLINE, however many rows of six.
    full[bits] = count_patterns<Exact>(groups, m, codes, present) + (Exact && row(bits, 6));
  }
}

// Pass 1 for the lengths hi down to lo.
template <bool Exact>
void build_lengths(int lo, int hi, const FullLists& lists) {
  Block memo = block_alloc(sizeof(uint32_t) << hi);
  for (int len = hi; len >= lo; --len)
    build_full_lists<Exact>(len, lists.at(len), static_cast<uint32_t*>(memo.data));
  block_free(memo);
}

// Pass 2: entries.

#if defined(__SSE2__)
// A full list spread to one byte per code, so that all codes compare at once.
using Spread = __m128i;
inline Spread spread(Counts c) {
  const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(c));
  const __m128i low = _mm_set1_epi8(0x0F);
  return _mm_unpacklo_epi8(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi16(v, 4), low));
}
inline Spread add(Spread a, Spread b) { return _mm_add_epi8(a, b); }
// Bit k set when a holds more patterns of code k than b.
inline uint32_t more(Spread a, Spread b) { return uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(a, b))); }
#else
struct Spread {
  uint8_t n[PATTERN_NB];
};
inline Spread spread(Counts c) {
  Spread s;
  for (int k = 0; k < PATTERN_NB; ++k) s.n[k] = uint8_t(c >> 4 * k & 0xF);
  return s;
}
inline Spread add(Spread a, Spread b) {
  for (int k = 0; k < PATTERN_NB; ++k) a.n[k] = uint8_t(a.n[k] + b.n[k]);
  return a;
}
inline uint32_t more(Spread a, Spread b) {
  uint32_t r = 0;
  for (int k = 0; k < PATTERN_NB; ++k) r |= uint32_t(a.n[k] > b.n[k]) << k;
  return r;
}
#endif

// The dictionary of flags words. FlagWords holds the words densely in order
// of first use (a few thousand fill some 25 KB, so the board's flag reads stay
// in the first-level cache); while generating, a hash map from word to index
// finds them. Both generator threads insert concurrently: a new word takes
// the next index and then claims a free slot of the map; a thread that loses
// the slot to the same word leaves an unused copy behind.
std::atomic<uint32_t> FlagWordCount{1};  // index 0 is the word 0
constexpr uint32_t WORD_SLOTS = 1 << 16;
std::atomic<uint64_t>* WordSlots = nullptr;  // index << 32 | word; 0 is free

constexpr uint32_t word_slot(uint32_t w) { return (w * 0x9E3779B1u) >> 16; }

inline uint16_t flag_index(uint32_t w) {
  if (!w) return 0;
  for (uint32_t h = word_slot(w);; h = (h + 1) & (WORD_SLOTS - 1)) {
    uint64_t cur = WordSlots[h].load(std::memory_order_relaxed);
    if (!cur) {
      const uint32_t idx = FlagWordCount.fetch_add(1, std::memory_order_relaxed);
      if (idx >= uint32_t(FLAG_WORDS_NB)) {
        GenerationFault = true;
        return 0;
      }
      FlagWords[idx] = w;
      if (WordSlots[h].compare_exchange_strong(cur, uint64_t(idx) << 32 | w, std::memory_order_relaxed))
        return uint16_t(idx);
    }
    if (uint32_t(cur) == w) return uint16_t(cur >> 32);
  }
}

// The word map of one generation, filled with the words known so far.
class WordMap {
 public:
  WordMap() : map_(block_alloc(WORD_SLOTS * sizeof(std::atomic<uint64_t>))) {
    WordSlots = static_cast<std::atomic<uint64_t>*>(map_.data);
    for (uint32_t i = 1, n = FlagWordCount; i < n; ++i) {
      uint32_t h = word_slot(FlagWords[i]);
      while (WordSlots[h].load(std::memory_order_relaxed)) h = (h + 1) & (WORD_SLOTS - 1);
      WordSlots[h].store(uint64_t(i) << 32 | FlagWords[i], std::memory_order_relaxed);
    }
  }
  ~WordMap() {
    WordSlots = nullptr;
    block_free(map_);
  }
  WordMap(const WordMap&) = delete;
  WordMap& operator=(const WordMap&) = delete;

 private:
  Block map_;
};

// Stored list: a five, an overline or an open four hides all the rest.
template <bool Exact>
uint32_t stored_list(int len, uint32_t bits, Counts full) {
  if (len < 5) return 0xFFFFFFFF;
  const uint32_t empty = ~bits & cells(0, len - 1);
  if (Exact && row(bits, 6)) return 0xFFFFFFF0 | OVERLINE;
  if (row(bits, 5)) return 0xFFFFFFF0 | FIVE;
  uint32_t open_four = row(bits, 4) & empty << 1 & empty >> 4;
  if (Exact) open_four &= ~(bits << 2) & ~(bits >> 5);
  if (open_four) return 0xFFFFFFF0 | OPEN_FOUR;
  uint32_t list = 0xFFFFFFFF;
  int n = 0;
  for (int code = OVERLINE; code < PATTERN_NB; ++code)
    for (int j = int(full >> 4 * code & 0xF); j > 0; --j, ++n)
      list = (list & ~(0xFu << 4 * n)) | uint32_t(code) << 4 * n;
  if (n > 7) GenerationFault = true;
  return list;
}

// An own stone on c makes a four x.xxx / xxx.x with c in the three and two
// empty cells of the run behind the three: the three survives the four.
inline bool four_keeps_three(int len, uint32_t with_c, int c) {
  const uint32_t b = with_c, e = ~with_c & cells(0, len - 1);
  const uint32_t ahead = b & e >> 1 & b >> 2 & b >> 3 & b >> 4 & e >> 5 & e >> 6;  // x.xxx..
  const uint32_t behind = b & b >> 1 & b >> 2 & e >> 3 & b >> 4 & e << 1 & e << 2;  // ..xxx.x
  const uint32_t three = ahead << 2 | ahead << 3 | ahead << 4 | behind | behind << 1 | behind << 2;
  return three >> c & 1;
}

// Pass 2 for the runs from..to - 1 of len cells. The table is zero-filled, so
// only the code list and the flags of empty cells are written.
template <bool Exact>
void fill_entries(int len, uint32_t from, uint32_t to, const FullLists& lists, uint16_t* table) {
  const Counts* of_len[MAX_RUN + 1];
  for (int l = 0; l <= MAX_RUN; ++l) of_len[l] = lists.at(l);
  const Counts* same = of_len[len];
  for (uint32_t bits = from; bits < to; ++bits) {
    uint16_t* entry = table + (first_of(len) + bits) * ENTRY_SLOTS;
    const uint32_t list = stored_list<Exact>(len, bits, same[bits]);
    entry[0] = uint16_t(list), entry[1] = uint16_t(list >> 16);
    if (len < 5) continue;
    const Spread base = spread(same[bits]);
    // A run that holds a five (an overline) makes no second one.
    const uint32_t make_mask = 0x3FF & ~(same[bits] >> 4 * FIVE & 0xF ? uint32_t(MAKE_FIVE) : 0) &
                               ~(same[bits] & 0xF ? uint32_t(MAKE_OVERLINE) : 0);
    // Own stones keep the word 0 of the zero-filled table.
    for (uint32_t empty = ~bits & cells(0, len - 1); empty; empty &= empty - 1) {
      const int c = __builtin_ctz(empty);
      const uint32_t with_c = bits | 1u << c;
      const Spread own = spread(same[with_c]);
      const Spread other = add(spread(of_len[c][bits & ((1u << c) - 1)]),
                               spread(of_len[len - 1 - c][bits >> (c + 1)]));
      uint32_t w = (more(own, base) & make_mask)                // MAKE
                   | (more(base, own) >> FOUR & 0x7F) << 10     // SPEND
                   | (more(other, base) >> FOUR & 0x7F) << 17   // LEAVE
                   | (more(base, other) >> FOUR & 0x7F) << 24;  // BREAK
      if ((w & MAKE_FOUR) && four_keeps_three(len, with_c, c)) w |= FOUR_KEEPS_THREE;
      entry[2 + c] = flag_index(w);
    }
  }
}

// Runs a on a second thread and b on this one; both here if no thread can be
// had. An exception of either (memory running out) reaches the caller once
// both are done.
template <class A, class B>
void in_parallel(A&& a, B&& b) {
  if constexpr (!HAS_THREADS) {
    a();
    b();
    return;
  }
  std::exception_ptr failed;
  auto guarded = [&] {
    try {
      a();
    } catch (...) {
      failed = std::current_exception();
    }
  };
  std::thread t;
  try {
    t = std::thread(guarded);
  } catch (const std::system_error&) {
    guarded();
  }
  try {
    b();
  } catch (...) {
    if (t.joinable()) t.join();
    throw;
  }
  if (t.joinable()) t.join();
  if (failed) std::rethrow_exception(failed);
}

// Pass 2 over the lengths lo..hi, every length split in two halves.
template <bool Exact>
void fill_lengths(int lo, int hi, const FullLists& lists, uint16_t* table) {
  auto half = [&](bool upper) {
    for (int len = lo; len <= hi; ++len) {
      const uint32_t nb = uint32_t(1) << len, mid = nb / 2;
      fill_entries<Exact>(len, upper ? mid : 0, upper ? nb : mid, lists, table);
    }
  };
  in_parallel([&] { half(true); }, [&] { half(false); });
}

Block table_alloc(size_t entries) { return block_alloc(entries * ENTRY_SLOTS * sizeof(uint16_t)); }
uint16_t* slots(const Block& table) { return static_cast<uint16_t*>(table.data); }
FullLists lists_alloc(size_t entries) { return {block_alloc(entries * sizeof(Counts))}; }

// The five-or-more table. The short exactly-five lists and table, when asked
// for, ride along on the thread that has less to do in pass 1.
void generate_free(uint16_t* table, const FullLists* exact_lists, uint16_t* exact_table) {
  FullLists lists = lists_alloc(TABLE_ENTRIES);
  // The longest length is half of the work.
  in_parallel([&] { build_lengths<false>(MAX_RUN, MAX_RUN, lists); },
              [&] {
                build_lengths<false>(0, MAX_RUN - 1, lists);
                if (exact_lists) build_lengths<true>(0, SHORT_EXACT_RUN, *exact_lists);
              });
  fill_lengths<false>(0, MAX_RUN, lists, table);
  if (exact_lists) fill_lengths<true>(0, SHORT_EXACT_RUN, *exact_lists, exact_table);
  block_free(lists.block);
}

// The exactly-five entries of runs of 16..20 cells, from the short lists.
void generate_exact_long(const FullLists& short_lists, uint16_t* table) {
  FullLists lists = lists_alloc(TABLE_ENTRIES);
  std::memcpy(lists.block.data, short_lists.block.data, SHORT_EXACT_ENTRIES * sizeof(Counts));
  in_parallel([&] { build_lengths<true>(MAX_RUN, MAX_RUN, lists); },
              [&] { build_lengths<true>(SHORT_EXACT_RUN + 1, MAX_RUN - 1, lists); });
  fill_lengths<true>(SHORT_EXACT_RUN + 1, MAX_RUN, lists, table);
  block_free(lists.block);
}

// The engine cannot play without its tables. Memory running out while they
// are built ends the process as a failed hash-table allocation does: one line
// on the protocol and status 1, no abort.
[[noreturn]] void tables_out_of_memory() {
  sync_cout << "MESSAGE failed to allocate memory for pattern tables" << sync_endl;
  std::exit(1);
}

}  // namespace

namespace Patterns {

void init() {
  {
    std::lock_guard<std::mutex> lock(InitMutex);
    if (ShortReady) return;
    try {
      WordMap word_map;
      // The tables live as long as the process.
      uint16_t* table_free = slots(table_alloc(TABLE_ENTRIES));
      TableExactShort = slots(table_alloc(SHORT_EXACT_ENTRIES));
      ExactShort = lists_alloc(SHORT_EXACT_ENTRIES);
      generate_free(table_free, &ExactShort, TableExactShort);
      if (GenerationFault) throw std::logic_error("pattern table generation failed");
      Pattern_f = table_free;
      Pattern_s = TableExactShort;
      ShortReady = true;
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  tables_out_of_memory();
}

void init_exact_long() {
  init();
  {
    std::lock_guard<std::mutex> lock(InitMutex);
    if (LongReady) return;
    try {
      WordMap word_map;
      uint16_t* table_exact = slots(table_alloc(TABLE_ENTRIES));
      std::memcpy(table_exact, TableExactShort, SHORT_EXACT_ENTRIES * ENTRY_SLOTS * sizeof(uint16_t));
      generate_exact_long(ExactShort, table_exact);
      if (GenerationFault) throw std::logic_error("pattern table generation failed");
      // The short table stays: a view taken before the switch stays valid.
      Pattern_s = table_exact;
      LongReady = true;
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  tables_out_of_memory();
}

void regenerate(TableKind kind) {
  init();
  std::lock_guard<std::mutex> lock(InitMutex);
  WordMap word_map;
  if (kind == TableKind::FREE) {
    Block table = table_alloc(TABLE_ENTRIES);
    generate_free(slots(table), nullptr, nullptr);
    block_free(table);
  } else if (kind == TableKind::EXACT_SHORT) {
    Block table = table_alloc(SHORT_EXACT_ENTRIES);
    FullLists lists = lists_alloc(SHORT_EXACT_ENTRIES);
    build_lengths<true>(0, SHORT_EXACT_RUN, lists);
    fill_lengths<true>(0, SHORT_EXACT_RUN, lists, slots(table));
    block_free(lists.block);
    block_free(table);
  } else {
    Block table = table_alloc(TABLE_ENTRIES);
    generate_exact_long(ExactShort, slots(table));
    block_free(table);
  }
}

bool exact_long_ready() { return LongReady; }

// Every block is rounded up to whole 2 MiB pages: with transparent huge pages
// the last one is resident in full.
namespace {
constexpr size_t in_huge_pages(size_t bytes) {
  constexpr size_t HUGE_PAGE = size_t(2) << 20;
  return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
}
constexpr size_t TABLE_BYTES = TABLE_ENTRIES * ENTRY_SLOTS * sizeof(uint16_t);
constexpr size_t SHORT_TABLE_BYTES = SHORT_EXACT_ENTRIES * ENTRY_SLOTS * sizeof(uint16_t);
}  // namespace

size_t memory_bytes(bool exact_long) {
  size_t bytes = in_huge_pages(TABLE_BYTES) + in_huge_pages(SHORT_TABLE_BYTES) +
                 in_huge_pages(SHORT_EXACT_ENTRIES * sizeof(Counts)) + sizeof(FlagWords);
  if (exact_long) bytes += in_huge_pages(TABLE_BYTES);
  return bytes;
}

// The full lists of every run, one pass-1 memo per generator thread and the
// map of flags words.
size_t exact_long_scratch_bytes() {
  return in_huge_pages(TABLE_ENTRIES * sizeof(Counts)) +
         2 * in_huge_pages(sizeof(uint32_t) << MAX_RUN) +
         in_huge_pages(WORD_SLOTS * sizeof(std::atomic<uint64_t>));
}

}  // namespace Patterns


// ===========================================================================
// Board

const int16_t ScoreHelper[16] = {0, 0, 0, 364, 364, 99, 99, 29, 31, 8, 0, 0, 0, 0, 0, 0};

namespace {

// Exactly-five patterns apply to both colours under EXACT_FIVE and to black
// under renju; everything else uses the five-or-more table.
inline bool exact_for(Piece c) {
  Rule r = Threads.rule;
  return r == EXACT_FIVE || (r == RENJU && c == BLACK);
}

// The cell at position j of the line through m in direction d.
inline Move cell_at(Move m, int d, int j) {
  return Move(m + (j - Board::indexOnTable[m][d]) * D[d]);
}

}  // namespace

// A new board has the size in force, so that it never looks up runs longer
// than the pattern tables of the rule in force provide.
Board::Board()
    : width_(Threads.width), height_(Threads.height), cell_count_(width_ * height_) {
  init_lists();
  {
    std::lock_guard<std::mutex> lock(tables_mutex);
    if (!tables_ready) table_init();
  }
  init_spans();
  reset();
}

Board::Board(const Board& other)
    : width_(other.width_), height_(other.height_), cell_count_(other.cell_count_) {
  init_lists();
  std::memcpy(line_span, other.line_span, sizeof(line_span));
  reset();
  replay(other);
}

Board& Board::operator=(const Board& other) {
  reset_and_replay(other);
  return *this;
}

void Board::set_size(int w, int h) {
  width_ = w, height_ = h, cell_count_ = w * h;
  init_spans();
  reset();
}

// The board cells of a line are consecutive positions (a line meets a
// rectangle in one piece), so one span per line describes them.
void Board::init_spans() {
  for (Interval& s : line_span) s = {LINE_SLOTS, 0};
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (on_board(m))
      for (int d = 0; d < 4; ++d) {
        Interval& s = line_span[indexOfTable[m][d]];
        s.start = std::min(s.start, indexOnTable[m][d]);
        s.end = std::max(s.end, indexOnTable[m][d] + 1);
      }
  for (Interval& s : line_span)
    if (s.end == 0) s = {0, 0};
}

void Board::init_lists() {
  for (MoveList& ml : movelist) {
    ml.count = 0;
    std::memset(ml.present, 0, sizeof(ml.present));
  }
  for (auto& packs : f3packs) packs.clear();
}

// Copying replays the moves (and passes) so that every derived field is
// rebuilt under the rule in force, on a board of the source's size. The moves
// are taken first, so a board may be assigned to itself to rebuild it (after
// a change of rule, say).
void Board::reset_and_replay(const Board& other) {
  Move moves[MAX_PLIES];
  int n = other.move_count;
  std::memcpy(moves, other.move_stack, n * sizeof(Move));
  if (this != &other) {
    width_ = other.width_, height_ = other.height_, cell_count_ = other.cell_count_;
    std::memcpy(line_span, other.line_span, sizeof(line_span));
  }
  reset();
  for (int i = 0; i < n; ++i) moves[i] == MOVE_NONE ? do_pass() : do_move(moves[i]);
}

// A board copied inside a null-move search holds passes among its moves.
void Board::replay(const Board& other) {
  for (int i = 0; i < other.move_count; ++i) {
    const Move m = other.move_stack[i];
    m == MOVE_NONE ? do_pass() : do_move(m);
  }
}

void Board::reset() {
  move_count = 0;
  four_point[0] = MOVE_NONE;  // carried forward until a four is met
  side_to_move = BLACK;
  opponent = WHITE;
  key = 0;

  std::memset(pattern_count, 0, sizeof(pattern_count));
  std::memset(material, 0, sizeof(material));
  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));
  std::memset(cell_flags, 0, sizeof(cell_flags));
  std::memset(cell_key, 0, sizeof(cell_key));
  std::memset(class_count, 0, sizeof(class_count));
  journal_size = 0;
  journal_start[0] = 0;
  std::memset(line_bits, 0, sizeof(line_bits));
  std::memset(intervals_ready, 0, sizeof(intervals_ready));
  std::memset(movelist_ready, 0, sizeof(movelist_ready));
  movelist[0].count = 0;
  std::memset(movelist[0].present, 0, sizeof(movelist[0].present));
  f3packs[0].clear();

  for (int m = 0; m < ARRAY_CELLS; ++m) cells[m] = on_board(m) ? EMPTY : BORDER;

  std::memset(intervals, 0, sizeof(intervals));  // slots off the board stay zero
  for (int c = 0; c < 2; ++c)
    for (int L = 0; L < LINE_NB; ++L)
      for (int p = line_span[L].start; p < line_span[L].end; ++p) intervals[c][L][p] = line_span[L];

  // Every run of the empty board is a whole line; writing each line once
  // gives the same flags as writing it from every one of its cells.
  bool done[LINE_NB] = {};
  for (int m = 0; m < ARRAY_CELLS; ++m) {
    if (cells[m] != EMPTY) continue;
    for (int d = 0; d < 4; ++d) {
      int L = indexOfTable[m][d];
      if (done[L]) continue;
      done[L] = true;
      for (Piece c : {BLACK, WHITE})
        line_update<ADD>(c, Move(m), Direction(d), intervals[c][L][indexOnTable[m][d]]);
    }
  }
  intervals_ready[0] = movelist_ready[0] = true;
  journal_size = 0;  // the empty board's keys are never taken back
}

// The run cuts and the candidate list of the last stone are made lazily, when
// a ply first needs them; a ply that is left for a deeper one needs them now.
void Board::finish_last_move() {
  const int n = move_count;
  if (n > 0 && !intervals_ready[n]) {
    update_interval(move_stack[n - 1]);
    intervals_ready[n] = true;
  }
  if (n > 0 && !movelist_ready[n]) {
    update_movelist(move_stack[n - 1]);
    movelist_ready[n] = true;
  }
}

void Board::do_move(Move m) {
  int n = move_count;
  finish_last_move();
  cells[m] = side_to_move;
  move_stack[n] = m;
  move_count = n + 1;

  update_material_see(m);

  key ^= Zobrists[side_to_move][m];
  std::swap(side_to_move, opponent);
  intervals_ready[n + 1] = movelist_ready[n + 1] = false;
}

void Board::undo_move() {
  int n = move_count;
  Move m = move_stack[n - 1];
  move_count = n - 1;
  std::swap(side_to_move, opponent);
  Piece c = side_to_move;

  cells[m] = EMPTY;
  restore_see(m);
  // The journal goes back newest first. A change's `where` (cell | colour
  // << 10) is the cell's index in the two colours' keys taken as one array.
  uint16_t* const keys = &cell_key[0][0];
  const KeyChange* const first = key_journal + journal_start[n];
  for (const KeyChange* k = key_journal + journal_size; k != first;) {
    --k;
    keys[k->where] = k->key;
  }
  journal_size = journal_start[n];
  for (int d = 0; d < 4; ++d) line_bits[c][indexOfTable[m][d]] &= ~(1u << indexOnTable[m][d]);
  if (intervals_ready[n]) restore_interval(m);

  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));
  key ^= Zobrists[c][m];
}

void Board::do_pass() {
  const int n = move_count;
  // The lazy steps of the last stone are done now: the ply after the pass
  // inherits the runs and candidates as they stand, and has no stone of its
  // own to bring them up to date with.
  finish_last_move();
  MoveList& ml = movelist[n + 1];
  ml.count = movelist[n].count;
  std::memcpy(ml.moves, movelist[n].moves, ml.count * sizeof(Move));
  std::memcpy(ml.present, movelist[n].present, sizeof(ml.present));

  std::memcpy(pattern_count[n + 1], pattern_count[n], sizeof(pattern_count[n]));
  std::memcpy(class_count[n + 1], class_count[n], sizeof(class_count[n]));
  material[n + 1][BLACK] = material[n][BLACK];
  material[n + 1][WHITE] = material[n][WHITE];
  f3packs[n + 1] = f3packs[n];
  four_point[n + 1] = four_point[n];
  journal_start[n + 1] = journal_size;
  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));

  move_stack[n] = MOVE_NONE;
  move_count = n + 1;
  intervals_ready[n + 1] = movelist_ready[n + 1] = true;
  key ^= Zobrists[BLACK][MOVE_NONE];  // cell 0 is never a board cell
  std::swap(side_to_move, opponent);
}

void Board::undo_pass() {
  --move_count;
  key ^= Zobrists[BLACK][MOVE_NONE];
  std::swap(side_to_move, opponent);
  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));
}

// Cuts the runs of the colour other than the stone's at the stone on s. The
// slot of s itself keeps the run as it was, which is what restoring needs.
void Board::update_interval(Move s) {
  Piece k = ~cells[s];
  for (int d = 0; d < 4; ++d) {
    int p = indexOnTable[s][d];
    Interval* iv = intervals[k][indexOfTable[s][d]];
    Interval r = iv[p];
    for (int j = r.start; j < p; ++j) iv[j].end = p;
    for (int j = p + 1; j < r.end; ++j) iv[j].start = p + 1;
  }
}

// Undoes the cut at s. Called by undo_move once the sides are swapped back,
// so the cut runs are those of the opponent of the colour that played s.
void Board::restore_interval(Move s) {
  Piece k = opponent;
  for (int d = 0; d < 4; ++d) {
    Interval* iv = intervals[k][indexOfTable[s][d]];
    Interval r = iv[indexOnTable[s][d]];
    for (int j = r.start; j < r.end; ++j) iv[j] = r;
  }
}

void Board::update_movelist(Move m) {
  const MoveList& prev = movelist[move_count - 1];
  MoveList& ml = movelist[move_count];
  std::memcpy(ml.moves, prev.moves, prev.count * sizeof(Move));
  std::memcpy(ml.present, prev.present, sizeof(ml.present));
  ml.count = prev.count;

  if (ml.contains(m)) {
    // m is in the list: the search needs no bound.
    Move* i = ml.moves;
    while (*i != m) ++i;
    *i = ml.moves[--ml.count];
    ml.present[m >> 6] &= ~(1ULL << (m & 63));
  }
  for (int o : N2) {
    Move c = Move(m + o);
    if (cells[c] == EMPTY && !ml.contains(c)) {
      ml.moves[ml.count++] = c;
      ml.present[c >> 6] |= 1ULL << (c & 63);
    }
  }
}

template <Operation op>
void Board::line_update(Piece c, Move m, Direction d, const Interval& run) {
  int L = indexOfTable[m][d];
  int len = run.end - run.start;

  if constexpr (op == REMOVE) {
    if (len <= 4) return;
    uint32_t bits = (line_bits[c][L] >> run.start) & ((1u << len) - 1);
    if (!bits) return;
    uint32_t codes = Patterns::lookup(exact_for(c), len, bits).codes();
    for (; (codes & 0xF) != 0xF; codes >>= 4) {
      pattern_delta[c][codes & 0xF] -= 1;
      material[move_count][c] -= ScoreHelper[codes & 0xF];
    }
    return;
  } else {
    uint32_t* flags = cell_flags[c][L] + run.start;
    const int step = D[d];
    const Move first = cell_at(m, d, run.start);
    if (len <= 4) {
      // Too short for any pattern: every word becomes 0.
      Move s = first;
      for (int i = 0; i < len; ++i, s += step) {
        if (flags[i] & MAKE_BITS) note_flags(c, s, d, flags[i], 0);
        flags[i] = 0;
      }
      return;
    }
    uint32_t bits = (line_bits[c][L] >> run.start) & ((1u << len) - 1);
    PatternView e = Patterns::lookup(exact_for(c), len, bits);
    bool open_three = false;
    for (uint32_t codes = e.codes(); (codes & 0xF) != 0xF; codes >>= 4) {
      int k = codes & 0xF;
      pattern_delta[c][k] += 1;
      material[move_count][c] += ScoreHelper[k];
      open_three |= k == OPEN_THREE;
    }

    // The words of the run. Most cells keep their line type; those that do
    // not change their key, which is journalled and moves the cell between
    // two class counts. The state touched per changed cell is kept in locals
    // so that the stores to keys and counts need not reload it.
    uint16_t* keys = cell_key[c];
    int16_t* counts = class_count[move_count][c];
    KeyChange* journal = key_journal + journal_size;
    const int key_step = Eval::KeyStep[d];
    const int tag = c << 10;  // a journal entry's colour part
    // Where the new stone lies in the run, when m holds one; outside [0, len)
    // for the pieces of the other colour's run it cut, and for the writing of
    // the empty board (m empty). Only that cell can be a stone among the
    // cells whose line type changes (see note_flags): comparing positions
    // spares a load of the cell per changed word.
    const int stone = cells[m] != EMPTY ? indexOnTable[m][d] - run.start : -1;
    int four = -1;
    for (int i = 0; i < len; ++i) {
      const uint32_t w = e.flags(i), old = flags[i];
      flags[i] = w;
      if (w & BREAK_FOUR) four = i;
      if (!((w ^ old) & MAKE_BITS)) continue;
      const int dt = Eval::LineTypes.of[w & MAKE_BITS] - Eval::LineTypes.of[old & MAKE_BITS];
      if (!dt || i == stone) continue;
      const Move s = Move(first + i * step);
      const int k0 = keys[s], k1 = k0 + dt * key_step;
      *journal++ = {uint16_t(s | tag), uint16_t(k0)};
      keys[s] = uint16_t(k1);
      --counts[Eval::ClassOf[k0]];
      ++counts[Eval::ClassOf[k1]];
    }
    journal_size = int32_t(journal - key_journal);
    // The last completing cell of the run, as the cell-by-cell walk left it.
    if (four >= 0) four_point[move_count] = Move(first + four * step);

    // A line holds at most one pack per colour; a new one takes its cells
    // from the flags just written.
    if (open_three) {
      for (const F3Pack& p : f3packs[move_count])
        if (p.piece == c && p.line == L) return;
      F3Pack pack = {c, m, d, {MOVE_NONE, MOVE_NONE}, {MOVE_NONE, MOVE_NONE, MOVE_NONE}, L, 0};
      int fours = 0, threes = 0;
      Move s = first;
      for (int i = 0; i < len; ++i, s += step) {
        const uint32_t w = flags[i];
        if ((w & MAKE_OPEN_FOUR) && fours < 2) pack.four_points[fours++] = s;
        if ((w & BREAK_OPEN_THREE) && threes < 3) pack.three_points[threes++] = s;
      }
      f3packs[move_count].push_back(pack);
    }
  }
}

void Board::update_material_see(Move m) {
  const Piece c = side_to_move, o = opponent;
  const int n = move_count;
  int L[4], p[4];
  for (int d = 0; d < 4; ++d) L[d] = indexOfTable[m][d], p[d] = indexOnTable[m][d];

  std::memset(pattern_delta, 0, sizeof(pattern_delta));
  std::memset(new_threes, 0, sizeof(new_threes));

  std::memcpy(pattern_count[n], pattern_count[n - 1], sizeof(pattern_count[n]));
  material[n][BLACK] = material[n - 1][BLACK];
  material[n][WHITE] = material[n - 1][WHITE];
  f3packs[n] = f3packs[n - 1];  // reuses the storage the ply already has
  four_point[n] = four_point[n - 1];

  std::memcpy(class_count[n], class_count[n - 1], sizeof(class_count[n]));
  journal_start[n] = journal_size;
  set_key(c, m, 0);  // a stone's cell has no class
  set_key(o, m, 0);

  for (int k = 0; k < 2; ++k)
    for (int d = 0; d < 4; ++d)
      std::memcpy(flags_backup[n - 1][k][d], cell_flags[k][L[d]], sizeof(flags_backup[0][0][0]));

  for (Piece k : {BLACK, WHITE})
    for (int d = 0; d < 4; ++d) line_update<REMOVE>(k, m, Direction(d), intervals[k][L[d]][p[d]]);

  for (int d = 0; d < 4; ++d) line_bits[c][L[d]] |= 1u << p[d];

  for (int d = 0; d < 4; ++d) {
    const Interval& other = intervals[o][L[d]][p[d]];
    line_update<ADD>(c, m, Direction(d), intervals[c][L[d]][p[d]]);
    line_update<ADD>(o, m, Direction(d), Interval{other.start, p[d]});
    line_update<ADD>(o, m, Direction(d), Interval{p[d] + 1, other.end});
  }

  for (int k = 0; k < 2; ++k)
    for (int code = 0; code < PATTERN_NB; ++code) pattern_count[n][k][code] += pattern_delta[k][code];

  // four_point is carried over unless a line update meets a completing cell.
  // Blocking one four of a double four on the recorded cell meets none, and
  // would leave the four still standing with an occupied cell as its point
  // (a manager's side may well miss the five that follows). The point of a
  // remaining four is then looked up again, the mover's four first.
  if ((pattern_count[n][c][FOUR] > 0 || pattern_count[n][o][FOUR] > 0) && cells[four_point[n]] != EMPTY)
    for (Piece k : {c, o}) {
      if (pattern_count[n][k][FOUR] == 0) continue;
      Move found = MOVE_NONE;
      for (int s = 0; s < ARRAY_CELLS && !found; ++s)
        if (cells[s] == EMPTY)
          for (int d = 0; d < 4; ++d)
            if (flags_at(k, Move(s), d) & BREAK_FOUR) found = Move(s);
      if (found) {
        four_point[n] = found;
        break;
      }
    }

  F3Packs_update();
}

void Board::restore_see(Move m) {
  const int n = move_count;  // already decremented by undo_move
  for (int k = 0; k < 2; ++k)
    for (int d = 0; d < 4; ++d)
      std::memcpy(cell_flags[k][indexOfTable[m][d]], flags_backup[n][k][d], sizeof(flags_backup[0][0][0]));
}

// ===========================================================================
// Three packs, fouls and the game result

template <Rule R>
void F3Pack::update(const Board& board) {
  const int step = D[direction];
  const uint32_t* own = board.flag_words(piece);
  four_points[0] = four_points[1] = MOVE_NONE;
  three_points[0] = three_points[1] = three_points[2] = MOVE_NONE;
  int fours = 0, threes = 0;

  for (int x = move - 4 * step; x <= move + 4 * step; x += step) {
    if (board.cells[x] != EMPTY) continue;
    uint32_t w[4];
    for (int d = 0; d < 4; ++d) w[d] = own[Board::slotTable[x][d]];

    if (fours < 2) {
      bool pass;
      if constexpr (R == RENJU) {
        // Black must be able to make the open four without an overline, a
        // double four or a double three.
        int open_fours = 0, open_threes = 0;
        bool bad = false;
        for (int d = 0; d < 4; ++d) {
          bad |= (w[d] & (MAKE_OVERLINE | MAKE_FOUR)) != 0;
          open_fours += (w[d] & MAKE_OPEN_FOUR) != 0;
          open_threes += (w[d] & MAKE_OPEN_THREE) != 0;
        }
        pass = !bad && open_fours == 1 && open_threes <= 1;
      } else
        pass = ((w[0] | w[1] | w[2] | w[3]) & MAKE_OPEN_FOUR) != 0;
      if (pass) four_points[fours++] = Move(x);
    }
    if (threes < 3 && ((w[0] | w[1] | w[2] | w[3]) & BREAK_OPEN_THREE))
      three_points[threes++] = Move(x);
  }
}

template void F3Pack::update<FREESTYLE>(const Board&);
template void F3Pack::update<RENJU>(const Board&);

void Board::F3Packs_update() {
  const int n = move_count;
  const bool renju = Threads.rule == RENJU;
  int v[2] = {0, 0};
  auto& packs = f3packs[n];

  for (size_t i = 0; i < packs.size();) {
    F3Pack& p = packs[i];
    if (renju && p.piece == BLACK)
      p.update<RENJU>(*this);
    else
      p.update<FREESTYLE>(*this);
    if (!p.valid()) {
      packs.erase(packs.begin() + i);
      continue;
    }
    v[p.piece] += 1;
    if (p.count <= 0) new_threes[p.piece] += 1;
    p.count += 1;
    ++i;
  }
  for (int c = 0; c < 2; ++c) {
    pattern_count[n][c][OPEN_THREE] = int16_t(v[c]);
    pattern_delta[c][OPEN_THREE] = int16_t(v[c] - pattern_count[n - 1][c][OPEN_THREE]);
  }
}

// Black's last stone under renju: an overline is a foul even beside a five;
// a double four or a double three is one unless the stone also made five,
// which wins. Read right after the move (the deltas are its own).
bool Board::black_fouled() const {
  const auto& cnt = pattern_count[move_count];
  return cnt[BLACK][OVERLINE] > 0 ||
         (cnt[BLACK][FIVE] == 0 &&
          (pattern_delta[BLACK][OPEN_FOUR] + pattern_delta[BLACK][FOUR] > 1 || new_threes[BLACK] > 1));
}

bool Board::is_foul(Move m) {
  if (Threads.rule != RENJU) return false;
  bool swapped = side_to_move == WHITE;
  if (swapped) std::swap(side_to_move, opponent);
  do_move(m);
  bool foul = black_fouled();
  undo_move();
  if (swapped) std::swap(side_to_move, opponent);
  return foul;
}

bool is_foul_wrap(Board* board, int m) { return board->is_foul(Move(m)); }

int Board::check_wld_already() const {
  const auto& cnt = pattern_count[move_count];
  const bool renju = Threads.rule == RENJU;
  if (renju && cnt[BLACK][OVERLINE] > 0) return WHITE;
  if (cnt[BLACK][FIVE] > 0) return BLACK;
  if (cnt[WHITE][FIVE] > 0) return WHITE;
  if (move_count >= cell_count_) return DRAW;
  if (renju && black_fouled()) return WHITE;
  return NO_RESULT;
}

int Board::check_wld(int& plies_to_five) const {
  const auto& cnt = pattern_count[move_count];
  const Piece s = side_to_move, o = opponent;
  int r = check_wld_already();
  if (r != NO_RESULT) {
    plies_to_five = 0;
    return r;
  }
  if (cnt[s][OPEN_FOUR] > 0 || cnt[s][FOUR] > 0) return plies_to_five = 1, s;
  if (cnt[o][OPEN_FOUR] > 0 || cnt[o][FOUR] > 1) return plies_to_five = 2, o;
  if (cnt[s][OPEN_THREE] > 0 && cnt[o][FOUR] == 0) return plies_to_five = 3, s;
  return NO_RESULT;
}

std::ostream& operator<<(std::ostream& os, Board& board) {
  os << "MESSAGE " << board.move_count << (board.move_count >= 2 ? " moves " : " move ");
  for (int i = 0; i < board.move_count; ++i) {
    Move m = board.move_stack[i];
    if (m == MOVE_NONE)
      os << "NONE";
    else
      os << char('a' + move_y(m)) << board.width() - move_x(m);
    os << ' ';
  }
  return os;
}
