// Kestrune, a gomoku engine.
// misc: the output lock, the clock and the platform services.
#include "misc.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <pthread.h>

#include <climits>
#endif

#if defined(_MSC_VER)
#include <xmmintrin.h>
#endif

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#ifdef __linux__
#include <dirent.h>
#include <sched.h>

#include <fstream>
#include <set>
#include <sstream>
#endif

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

#if defined(__EMSCRIPTEN__)

// In a browser every thread is a worker with a monotonic clock of its own,
// counted from when that worker started; the runtime's estimate of the
// difference is off by a millisecond or more, so one thread could read an
// earlier time than the moment another recorded, and a time elapsed could
// come out as zero or less. Origin plus reading is one time line for all of
// them.
EM_JS(double, browser_time_ms, (), { return performance.timeOrigin + performance.now(); });

int64_t now() { return int64_t(browser_time_ms()); }

#else

int64_t now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

#endif

// ---- platform services (prefetch, processor groups) ----

void prefetch(const void* addr) {
#if defined(_MSC_VER)
  _mm_prefetch(static_cast<const char*>(addr), _MM_HINT_T0);
#elif defined(__GNUC__)
  __builtin_prefetch(addr, 0, 3);  // read, keep in all levels (T0)
#else
  (void)addr;
#endif
}

std::vector<int> parse_cpu_list(const std::string& text) {
  // The kernel's list format: comma-separated numbers and ranges, "0-3,8,10-11".
  std::vector<int> cpus;
  size_t i = 0, n = text.size();
  auto number = [&](int& out) {
    if (i >= n || text[i] < '0' || text[i] > '9') return false;
    long v = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + (text[i++] - '0');
      if (v > 1 << 20) return false;  // no machine has that many processors
    }
    out = int(v);
    return true;
  };
  while (i < n && text[i] != '\n') {
    int lo, hi;
    if (!number(lo)) return {};
    hi = lo;
    if (i < n && text[i] == '-') {
      ++i;
      if (!number(hi) || hi < lo) return {};
    }
    for (int c = lo; c <= hi; ++c) cpus.push_back(c);
    if (i < n && text[i] == ',') ++i;
    else if (i < n && text[i] != '\n') return {};
  }
  return cpus;
}

#if defined(_WIN32)

namespace {

// Kernel32 entry points missing from older systems are looked up at run time,
// so that the engine still starts there (unbound).
template <typename F>
F kernel32_function(const char* name) {
  HMODULE k32 = GetModuleHandleA("Kernel32.dll");
  if (!k32) return nullptr;
  // Through void(*)() so that the compiler accepts the change of signature.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(k32, name)));
}

using GetLogicalProcessorInformationEx_t =
    BOOL(WINAPI*)(LOGICAL_PROCESSOR_RELATIONSHIP, PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, PDWORD);
using GetNumaNodeProcessorMaskEx_t = BOOL(WINAPI*)(USHORT, PGROUP_AFFINITY);
using SetThreadGroupAffinity_t = BOOL(WINAPI*)(HANDLE, const GROUP_AFFINITY*, PGROUP_AFFINITY);

}  // namespace

int best_group(size_t idx) {
  auto glpie = kernel32_function<GetLogicalProcessorInformationEx_t>("GetLogicalProcessorInformationEx");
  if (!glpie) return -1;

  // The first call only asks for the length; it must fail.
  DWORD length = 0;
  if (glpie(RelationAll, nullptr, &length)) return -1;
  if (length == 0) return -1;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[length]);
  if (!buffer) return -1;
  auto* records = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.get());
  if (!glpie(RelationAll, records, &length) || length == 0) return -1;

  // Records vary in length; each carries its own size.
  int nodes = 0, cores = 0, threads = 0;
  constexpr DWORD HEAD = offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Size) + sizeof(DWORD);
  for (DWORD offset = 0; offset + HEAD <= length;) {
    const auto* r = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.get() + offset);
    if (r->Size == 0) break;  // a malformed record would loop forever
    if (r->Relationship == RelationNumaNode)
      ++nodes;
    else if (r->Relationship == RelationProcessorCore) {
      ++cores;
      threads += (r->Processor.Flags & LTP_PC_SMT) ? 2 : 1;
    }
    offset += r->Size;
  }
  return best_group_from_counts(nodes, cores, threads, idx);
}

void bindThisThread(size_t idx) {
  const int g = best_group(idx);
  if (g == -1) return;

  auto node_mask = kernel32_function<GetNumaNodeProcessorMaskEx_t>("GetNumaNodeProcessorMaskEx");
  auto set_affinity = kernel32_function<SetThreadGroupAffinity_t>("SetThreadGroupAffinity");
  if (!node_mask || !set_affinity) return;

  GROUP_AFFINITY affinity;
  if (node_mask(USHORT(g), &affinity)) set_affinity(GetCurrentThread(), &affinity, nullptr);  // best effort
}

#elif defined(__linux__)

namespace {

bool read_line(const std::string& path, std::string& out) {
  std::ifstream f(path);
  return bool(std::getline(f, out));
}

// Names of the form <prefix><digits> in dir, by their number.
std::vector<int> numbered_entries(const char* dir, const char* prefix) {
  std::vector<int> ids;
  DIR* d = opendir(dir);
  if (!d) return ids;
  const size_t len = std::strlen(prefix);
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (std::strncmp(name, prefix, len) != 0 || !name[len]) continue;
    bool digits = true;
    for (const char* p = name + len; *p; ++p) digits &= *p >= '0' && *p <= '9';
    if (digits) ids.push_back(std::atoi(name + len));
  }
  closedir(d);
  return ids;
}

}  // namespace

int best_group(size_t idx) {
  const int nodes = int(numbered_entries("/sys/devices/system/node", "node").size());
  if (nodes == 0) return -1;

  // A physical core is identified by its sibling list, which all its logical
  // processors share; offline processors have no topology and are skipped.
  std::set<std::string> cores;
  int threads = 0;
  for (int cpu : numbered_entries("/sys/devices/system/cpu", "cpu")) {
    std::string siblings;
    if (!read_line("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list",
                   siblings))
      continue;
    cores.insert(siblings);
    ++threads;
  }
  if (threads == 0) return -1;
  return best_group_from_counts(nodes, int(cores.size()), threads, idx);
}

void bindThisThread(size_t idx) {
  const int g = best_group(idx);
  if (g == -1) return;

  std::string list;
  if (!read_line("/sys/devices/system/node/node" + std::to_string(g) + "/cpulist", list)) return;
  const std::vector<int> cpus = parse_cpu_list(list);
  if (cpus.empty()) return;  // a node with memory but no processors

  int max_cpu = 0;
  for (int c : cpus) max_cpu = std::max(max_cpu, c);
  cpu_set_t* set = CPU_ALLOC(max_cpu + 1);
  if (!set) return;
  const size_t bytes = CPU_ALLOC_SIZE(max_cpu + 1);
  CPU_ZERO_S(bytes, set);
  for (int c : cpus) CPU_SET_S(c, bytes, set);
  pthread_setaffinity_np(pthread_self(), bytes, set);  // best effort, as on every platform
  CPU_FREE(set);
}

#else  // portable fallback: no topology, no binding

int best_group(size_t) { return -1; }

void bindThisThread(size_t) {}

#endif

// The list of the rule, [0 x cores/nodes, 1 x cores/nodes, ..., then
// t mod nodes for every further logical processor], indexed without building it.
int best_group_from_counts(int nodes, int cores, int threads, size_t idx) {
  if (nodes <= 0 || cores < 0 || threads < 0) return -1;
  const uint64_t per_node = uint64_t(cores / nodes);
  const uint64_t first = per_node * uint64_t(nodes);
  if (idx < first) return int(idx / per_node);
  const uint64_t extra = threads > cores ? uint64_t(threads - cores) : 0;
  if (idx - first < extra) return int((idx - first) % uint64_t(nodes));
  return -1;
}

// ---- threads with an explicit stack ----

struct NativeThread::Control {
  std::function<void()> body;
#if defined(_WIN32)
  HANDLE thread = nullptr;
#else
  pthread_t thread;
#endif
};

namespace {

// An exception escaping a thread's body ends the process, as with std::thread.
#if defined(_WIN32)
unsigned __stdcall run_thread(void* body) noexcept {
  (*static_cast<std::function<void()>*>(body))();
  return 0;
}
#else
void* run_thread(void* body) noexcept {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}
#endif

}  // namespace

NativeThread::NativeThread(std::function<void()> body, size_t stack_size) {
  auto c = std::make_unique<Control>();
  c->body = std::move(body);
  // Whole 64 KiB units: the allocation granularity of Windows and a multiple of
  // every page size, which some systems demand of a stack.
  constexpr size_t UNIT = size_t(64) << 10;
  stack_size = std::max(stack_size, UNIT);
  stack_size = std::min(stack_size, size_t(1) << 30);
  stack_size = (stack_size + UNIT - 1) / UNIT * UNIT;

#if defined(_WIN32)
  // A reservation, not a commitment: pages are committed as the stack grows.
  const uintptr_t h = _beginthreadex(nullptr, unsigned(stack_size), run_thread, &c->body,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (h == 0) throw std::system_error(errno, std::generic_category(), "cannot start a thread");
  c->thread = reinterpret_cast<HANDLE>(h);
#else
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, std::max(stack_size, size_t(PTHREAD_STACK_MIN)));
    if (rc == 0) rc = pthread_create(&c->thread, &attr, run_thread, &c->body);
    pthread_attr_destroy(&attr);
  }
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start a thread");
#endif
  control = c.release();
}

NativeThread& NativeThread::operator=(NativeThread&& other) noexcept {
  if (control) std::terminate();  // a running thread would be lost, as with std::thread
  swap(other);
  return *this;
}

NativeThread::~NativeThread() {
  if (control) std::terminate();
}

void NativeThread::join() {
  if (!control) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "no thread to join");
#if defined(_WIN32)
  WaitForSingleObject(control->thread, INFINITE);
  CloseHandle(control->thread);
#else
  pthread_join(control->thread, nullptr);
#endif
  delete control;
  control = nullptr;
}
