// Kestrune, a gomoku engine.
// memory: the large-page allocator of the hash table and the pattern tables,
// and the budget behind INFO max_memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Committed, zero-filled memory of at least size bytes, with large pages where
// the system grants them; nullptr on failure.
void* aligned_large_pages_alloc(size_t size);
// Releases memory from aligned_large_pages_alloc; nullptr does nothing. A failed
// release prints a message and ends the process with status 1.
void aligned_large_pages_free(void* mem);

// The machine's physical memory in bytes; 0 where it cannot be told.
uint64_t physical_memory_bytes();

namespace Memory {

constexpr uint64_t MiB = uint64_t(1) << 20;

// The large page of the allocator (Linux's transparent huge pages). A block of
// at least this size starts on one, and with transparent huge pages its last
// one is resident in full once touched.
constexpr size_t HUGE_PAGE = size_t(2) << 20;
constexpr size_t in_huge_pages(size_t bytes) { return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }

// The budget. The process holds the pattern tables, the search threads and
// the hash table; under a limit the hash table gets what the rest leaves, so
// that the whole process stays under it.

// What the process holds before any pattern table, search thread or hash
// table: code, the runtime, static tables, the protocol thread and its I/O
// buffers (about 5 MiB measured on Linux), with room to spare.
constexpr uint64_t BASE_BYTES = 8 * MiB;

// Per search thread on top of the Thread object: the native stack the
// deepest search touches (somewhat over 1 MiB), the per-ply move lists of
// the board, and the lists of root results (one per iteration, and the
// ranked lines of YXNBEST).
constexpr uint64_t THREAD_EXTRA_BYTES = 3 * MiB;

// Kept free for what the model does not see: allocator overhead, pages of
// the hash table made resident in whole huge pages, the workers that clear it.
constexpr uint64_t MARGIN_BYTES = 8 * MiB;

// Bytes the process holds besides the hash table with `threads` search
// threads. exact_long counts the exactly-five table of long runs; building
// adds the scratch of its construction.
uint64_t footprint(size_t threads, bool exact_long, bool building);

// The largest hash table in MiB that keeps the footprint, the table and the
// margin under limit; 0 when not even 1 MiB fits. A limit of 0 means no
// limit: SIZE_MAX.
size_t table_cap_mb(uint64_t limit, uint64_t footprint);

// The most of the machine's memory the engine takes, whatever it is asked:
// three quarters, the rest left to the system and the programs beside it.
// 0 (no bound) where the machine does not tell its memory.
inline uint64_t machine_limit() { return physical_memory_bytes() / 4 * 3; }

// The engine cannot play without its tables: a failed allocation of one
// prints "MESSAGE failed to allocate <what>" and ends the process with
// status 1, no abort.
[[noreturn]] void allocation_failed(const std::string& what);

}  // namespace Memory
