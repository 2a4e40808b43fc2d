// Kestrune protocol fuzzer: arbitrary bytes through the command loop.
//
// Each input is one session: the loop reads it from a string stream exactly as
// it reads standard input in play, and returns at its end (which counts as
// END, stopping any search it started). Before each input the engine is put
// back into one fixed state, so an input that fails, fails on its own.
//
// What the harness keeps out, and why (the engine itself is unchanged):
// - INFO HASH_SIZE above MAX_HASH_KIB. A size beyond the machine's memory
//   gets the largest table the machine holds, a table the process cannot get
//   ends it with status 1 by design (which the fuzzer would take for a
//   crash), and large tables only cost time to clear. Both are covered by the
//   end-to-end tests.
// - INFO THREAD_NUM above MAX_THREADS. Every thread carries a board and its
//   stacks; hundreds of them per input buy no coverage, only time.
// - SWAP2BOARD, unless KESTRUNE_FUZZ_SWAP2=1 is set in the environment. It
//   allocates and clears a 1 GiB table and starts 14 threads, a second or so
//   per input under the sanitizers, and the fixed state undoes it every time.
//   With the variable set the inputs go through and the run is just slower.
// - YXHASHDUMP and YXHASHLOAD. They write and read files named by the
//   input, which a fuzzer must not be let loose on; the end-to-end tests
//   cover them.
// The harness decides on the raw bytes, word by word as the loop splits them
// and without regard to case; it refuses more than it must (the key need not
// follow INFO), never less.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "protocol.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

namespace {

constexpr size_t TABLE_MB = 1;
constexpr uint64_t MAX_HASH_KIB = 16 * 1024;
constexpr uint64_t MAX_THREADS = 4;

// Output is thrown away; formatting it is work enough.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};
NullBuffer null_buffer;

bool swap2_allowed = false;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The value of a number word as the loop would read it; words that are no
// number give 0 (the loop refuses them), numbers too long to hold give max.
uint64_t value_of(const std::string& w) {
  size_t i = w.size() && (w[0] == '+' || w[0] == '-') ? 1 : 0;
  if (i == 1 && w[0] == '-') return 0;
  uint64_t v = 0;
  for (; i < w.size(); ++i) {
    if (w[i] < '0' || w[i] > '9') return 0;
    if (v > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    v = v * 10 + uint64_t(w[i] - '0');
  }
  return v;
}

bool admissible(const char* data, size_t size) {
  std::string word, previous;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && !is_blank(data[i])) {
      char c = data[i];
      word.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
      continue;
    }
    if (word.empty()) continue;
    if (word == "SWAP2BOARD" && !swap2_allowed) return false;
    if (word == "YXHASHDUMP" || word == "YXHASHLOAD") return false;
    if (previous == "HASH_SIZE" && value_of(word) > MAX_HASH_KIB) return false;
    if (previous == "THREAD_NUM" && value_of(word) > MAX_THREADS) return false;
    previous = std::move(word);
    word.clear();
  }
  return true;
}

// The state after start-up, with a small table: one thread, freestyle, no
// mode flags, the default times and no limits, an empty 20x20 board, empty
// tables.
void fixed_state() {
  Threads.stop_and_wait();
  Threads.max_memory = 0;
  Threads.set(1);
  Threads.set_rule(FREESTYLE);
  Threads.set_size(BOARD_SIDE, BOARD_SIDE);
  Threads.fit_memory();
  TT.resize(TABLE_MB);
  TT.clear();
  Threads.reset();
  Threads.show_info = Threads.swap2 = Threads.swap_allowed = false;
  Time.timeout_turn = Time.timeout_match = Time.time_left = 2147483647;
  Time.time_increment = 0;
  Time.max_node = 0;
  Time.max_depth = 0;
  Threads.blocked.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* s = std::getenv("KESTRUNE_FUZZ_SWAP2");
  swap2_allowed = s && std::string(s) == "1";
  std::cout.rdbuf(&null_buffer);
  engine_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  if (!admissible(bytes, size)) return -1;  // kept out of the corpus
  fixed_state();
  std::istringstream in(std::string(bytes, size));
  loop(in);
  return 0;
}
