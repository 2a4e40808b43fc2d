// Kestrune, a gomoku engine.
// misc: the output lock, the clock and the platform services.
#include "misc.h"

#include <chrono>
#include <mutex>

std::ostream& operator<<(std::ostream& os, SyncCout value) {
  // Function-local so that it outlives every writer, including the release
  // of the hash table at process exit.
  static std::mutex m;
  if (value == OUTPUT_LOCK)
    m.lock();
  else if (value == OUTPUT_UNLOCK)
    m.unlock();
  return os;
}

int64_t now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- platform services (memory, prefetch, processor groups) ----
void prefetch(const void* addr) { __builtin_prefetch(addr); }  // placeholder
