// Kestrune, a gomoku engine.
// memory: the budget behind INFO max_memory.
#include "memory.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "misc.h"
#include "pattern.h"
#include "thread.h"

namespace Memory {

uint64_t footprint(size_t threads, bool exact_long, bool building) {
  uint64_t bytes = BASE_BYTES + Patterns::memory_bytes(exact_long);
  if (building) bytes += Patterns::exact_long_scratch_bytes();
  return bytes + uint64_t(threads) * (sizeof(MainThread) + THREAD_EXTRA_BYTES);
}

size_t table_cap_mb(uint64_t limit, uint64_t footprint) {
  if (limit == 0) return SIZE_MAX;
  const uint64_t used = footprint + MARGIN_BYTES;
  if (limit <= used) return 0;
  const uint64_t mb = (limit - used) / MiB;
  return mb > uint64_t(SIZE_MAX) ? SIZE_MAX : size_t(mb);
}

void allocation_failed(const std::string& what) {
  sync_cout << "MESSAGE failed to allocate " << what << sync_endl;
  std::exit(1);
}

}  // namespace Memory
