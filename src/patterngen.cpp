// Kestrune, a gomoku engine.
// patterngen: builds the two pattern tables from the pattern rules.
#include "pattern.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "memory.h"
#include "misc.h"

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
// touched once, from the engine's large-page allocator: with 4 KB pages the
// first-touch faults alone cost more than the generation, and lookups later
// miss the TLB less.
struct Block {
  void* data = nullptr;
};

Block block_alloc(size_t bytes) {
  void* p = aligned_large_pages_alloc(bytes);
  if (!p) throw std::bad_alloc();
  return {p};
}

void block_free(Block& b) {
  aligned_large_pages_free(b.data);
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
// are built ends the process as a failed hash-table allocation does.
[[noreturn]] void tables_out_of_memory() { Memory::allocation_failed("memory for pattern tables"); }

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

// Every block is counted in whole huge pages (Memory::in_huge_pages).
namespace {
using Memory::in_huge_pages;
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
