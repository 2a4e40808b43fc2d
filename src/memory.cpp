// Kestrune, a gomoku engine.
// memory: the large-page allocator behind the hash table and the pattern
// tables, and the budget behind INFO max_memory. Platform code stays behind
// aligned_large_pages_alloc and aligned_large_pages_free.
#include "memory.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "misc.h"
#include "pattern.h"
#include "thread.h"

// Last: the Windows header's macros stay out of the engine's headers.
#include "platform.h"

// ---- large pages ----

namespace {

// A release that the system refuses leaves the process with memory it cannot
// account for; it is reported and ends the engine. The line is the one
// managers know from the hash table, the first user of these blocks.
[[noreturn, maybe_unused]] void free_failed(unsigned long err) {
  sync_cout << "MESSAGE Failed to free transposition table. Error code: 0x" << std::hex << err
            << std::dec << sync_endl;
  std::exit(1);
}

}  // namespace

#if defined(_WIN32)

namespace {

// Large pages need the lock-memory privilege, which an administrator grants to
// the account and the process must then enable. It is enabled for this one
// allocation only and put back as it was. Null when any step is refused.
void* large_pages_alloc(size_t size) {
  const size_t large_page = GetLargePageMinimum();
  if (!large_page) return nullptr;

  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return nullptr;

  void* mem = nullptr;
  LUID luid;
  if (LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &luid)) {
    TOKEN_PRIVILEGES new_state{}, previous_state{};
    DWORD previous_length;
    new_state.PrivilegeCount = 1;
    new_state.Privileges[0].Luid = luid;
    new_state.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;

    // AdjustTokenPrivileges succeeds even when the account lacks the
    // privilege; only the last error (ERROR_NOT_ALL_ASSIGNED) tells.
    if (AdjustTokenPrivileges(token, FALSE, &new_state, sizeof(TOKEN_PRIVILEGES), &previous_state,
                              &previous_length) &&
        GetLastError() == ERROR_SUCCESS) {
      // Large-page allocations must be whole large pages.
      if (size <= SIZE_MAX - (large_page - 1)) {
        const size_t page_multiple = (size + large_page - 1) / large_page * large_page;
        mem = VirtualAlloc(nullptr, page_multiple, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, PAGE_READWRITE);
      }
      AdjustTokenPrivileges(token, FALSE, &previous_state, 0, nullptr, nullptr);
    }
  }
  CloseHandle(token);
  return mem;
}

}  // namespace

// Pages committed by VirtualAlloc are zero-filled and aligned to the
// allocation granularity (64 KiB).
void* aligned_large_pages_alloc(size_t size) {
  if (void* mem = large_pages_alloc(size)) return mem;
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void aligned_large_pages_free(void* mem) {
  if (!mem) return;
  if (!VirtualFree(mem, 0, MEM_RELEASE)) free_failed(GetLastError());
}

uint64_t physical_memory_bytes() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof(status);
  return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullTotalPhys) : 0;
}

#elif defined(__linux__)

namespace {

// Each block carries its own mapping in a header just below the pointer handed
// out, so that releasing it needs the pointer only. The header sits at the end
// of a page of its own; the memory handed out starts on the next page.
struct BlockHeader {
  void* base;
  size_t length;
  uint64_t magic;
};
constexpr uint64_t BLOCK_MAGIC = 0x4b65737472756e65ULL;

#ifndef MAP_HUGE_SHIFT
#define MAP_HUGE_SHIFT 26
#endif
#ifndef MAP_HUGE_2MB
#define MAP_HUGE_2MB (21 << MAP_HUGE_SHIFT)
#endif

size_t round_up(size_t n, size_t a) { return (n + a - 1) / a * a; }

void* map_anonymous(size_t length, int extra_flags) {
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | extra_flags, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void* hand_out(void* base, size_t length, char* mem) {
  BlockHeader* h = reinterpret_cast<BlockHeader*>(mem) - 1;
  h->base = base;
  h->length = length;
  h->magic = BLOCK_MAGIC;
  return mem;
}

}  // namespace

// Huge pages are tried in two ways. First the reserved hugetlbfs pool (the
// counterpart of locked large pages; usually empty unless the administrator
// set vm.nr_hugepages), with the 2 MiB size forced so that the length we keep
// is a whole number of its pages. Then an ordinary mapping aligned to 2 MiB and
// marked MADV_HUGEPAGE, which transparent huge pages may back; if they do not,
// it is simply ordinary memory. Anonymous mappings are zero-filled.
void* aligned_large_pages_alloc(size_t size) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  if (size > SIZE_MAX - 2 * Memory::HUGE_PAGE - page) return nullptr;
  const size_t body = round_up(size, page);

  if (size >= Memory::HUGE_PAGE) {
    // The header page costs one more huge page here, as a 2 MiB-aligned
    // table would otherwise leave no room below it.
    size_t length = round_up(page + body, Memory::HUGE_PAGE);
    if (void* base = map_anonymous(length, MAP_HUGETLB | MAP_HUGE_2MB))
      return hand_out(base, length, static_cast<char*>(base) + page);

    // Memory::HUGE_PAGE of slack lets the body start on a 2 MiB boundary with the
    // header page just below it; the untouched slack is never backed.
    length = body + Memory::HUGE_PAGE;
    void* base = map_anonymous(length, 0);
    if (!base) return nullptr;
    uintptr_t first = reinterpret_cast<uintptr_t>(base) + page;
    char* mem = reinterpret_cast<char*>(round_up(first, Memory::HUGE_PAGE));
    madvise(mem, body, MADV_HUGEPAGE);  // a hint; refusal leaves small pages
    return hand_out(base, length, mem);
  }

  const size_t length = page + body;
  void* base = map_anonymous(length, 0);
  return base ? hand_out(base, length, static_cast<char*>(base) + page) : nullptr;
}

void aligned_large_pages_free(void* mem) {
  if (!mem) return;
  const BlockHeader* h = static_cast<const BlockHeader*>(mem) - 1;
  // A block not made here is reported like a refused release, rather than
  // handing the kernel whatever lies below the pointer.
  if (h->magic != BLOCK_MAGIC) free_failed(EINVAL);
  void* base = h->base;          // the header goes away with the mapping
  const size_t length = h->length;
  if (munmap(base, length) != 0) free_failed(errno);
}

uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
}

#else  // portable fallback: ordinary memory

void* aligned_large_pages_alloc(size_t size) {
  constexpr size_t page = 4096;
  if (size > SIZE_MAX - page) return nullptr;
  const size_t body = (size + page - 1) / page * page;
  void* mem = std::aligned_alloc(page, body ? body : page);
  if (mem) std::memset(mem, 0, body);
  return mem;
}

void aligned_large_pages_free(void* mem) { std::free(mem); }

uint64_t physical_memory_bytes() { return 0; }

#endif

// ---- the budget ----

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
