// Kestrune, a gomoku engine.
// misc: the output lock, the clock, and the platform services (prefetch,
// processor groups, threads with a given stack). Platform code stays behind
// these functions; large pages are memory's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Every line the engine writes is bracketed by these two values so that the
// search threads and the protocol loop never cut into each other's lines.
enum SyncCout : int { OUTPUT_LOCK, OUTPUT_UNLOCK };
std::ostream& operator<<(std::ostream& os, SyncCout value);

#define sync_cout std::cout << OUTPUT_LOCK
#define sync_endl std::endl << OUTPUT_UNLOCK

// Whether the build has threads. The single-threaded WebAssembly build has
// none: a search runs on the protocol loop's own stack, so the loop cannot
// read a command while it runs. The search asks command_waiting() in its
// periodic poll instead, and stops for a command exactly as the loop would
// stop it. That build's host defines it; everywhere else the loop reads on
// its own thread and the answer is a constant no.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool HAS_THREADS = false;
bool command_waiting();
#else
constexpr bool HAS_THREADS = true;
constexpr bool command_waiting() { return false; }
#endif

// Milliseconds of a monotonic clock.
int64_t now();

// Hints the cache line at addr into all cache levels.
void prefetch(const void* addr);

// The list rule shared by every platform: threads fill the physical cores of
// node 0, then node 1, ...; the second logical processors are then dealt out
// over the nodes in turn. Returns the node for idx, or -1 for no binding.
int best_group_from_counts(int nodes, int cores, int threads, size_t idx);
// The node for the thread with index idx, from the system topology; -1 for none.
int best_group(size_t idx);
// The processors of a list in the kernel's format ("0-3,8,10-11"), in order;
// empty if the text is malformed.
std::vector<int> parse_cpu_list(const std::string& text);
// Binds the calling thread to the processors of best_group(idx), if any.
void bindThisThread(size_t idx);

// Stack reserved for every search thread. A search node keeps a move picker
// (~1.7 KB of moves) and a 401-move variation buffer on its frame, about
// 2.8 KB in all; plies go to 120, with the VCF search and same-ply re-searches
// below them, so the deepest search needs somewhat over 1 MiB. The default
// thread stack is not to be trusted with that: 1 MiB on Windows, whatever the
// ulimit says on Linux. 8 MiB leaves a wide margin and is only reserved;
// untouched pages cost nothing.
constexpr size_t SEARCH_STACK_SIZE = size_t(8) << 20;

// An operating-system thread started with an explicit stack size, for the
// search threads, whose recursion depth the default stack cannot be trusted
// with. Like std::thread it must be joined before it is destroyed or
// overwritten; creation failure throws std::system_error.
class NativeThread {
 public:
  NativeThread() = default;
  explicit NativeThread(std::function<void()> body, size_t stack_size = SEARCH_STACK_SIZE);
  NativeThread(NativeThread&& other) noexcept { swap(other); }
  NativeThread& operator=(NativeThread&& other) noexcept;
  NativeThread(const NativeThread&) = delete;
  NativeThread& operator=(const NativeThread&) = delete;
  ~NativeThread();

  bool joinable() const { return control != nullptr; }
  void join();

 private:
  void swap(NativeThread& other) noexcept {
    Control* c = control;
    control = other.control;
    other.control = c;
  }
  // The body and the system's handle of the thread, on the heap so that the
  // new thread can reach them whatever happens to this object meanwhile.
  struct Control;
  Control* control = nullptr;
};
