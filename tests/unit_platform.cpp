// Threads with an explicit stack, and the platform side of the memory and
// processor-group services. Built for Linux and, through the Windows build,
// run under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "board.h"
#include "memory.h"
#include "misc.h"
#include "movegen.h"
#include "search.h"

namespace {

// ---- stack depth of a search ----

// What one search node keeps on its frame: the move picker with its list, a
// variation buffer and room for the other locals and saved registers, all
// written to.
struct NodeFrame {
  unsigned char picker[sizeof(MoveGen)];
  Move pv[MAX_PLIES + 1];
  unsigned char locals[256];
};

// The deepest chain of search frames: one per ply up to PLY_MAX, plus the
// re-searches at the same ply (internal deepening, the drop into depth 0) and
// the VCF search below; four per ply bounds them all.
constexpr int DEEPEST_FRAMES = 4 * PLY_MAX;

// Recurses frames deep, filling each frame, and returns the lowest frame
// address reached. The write after the call keeps every frame alive, so the
// compiler can neither shrink the recursion into a loop nor drop the frames.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
uintptr_t descend(int frames) {
  NodeFrame f;
  auto* bytes = reinterpret_cast<volatile unsigned char*>(&f);
  for (size_t i = 0; i < sizeof f; i += 64) bytes[i] = static_cast<unsigned char>(frames);
  const uintptr_t low = frames > 0 ? descend(frames - 1) : reinterpret_cast<uintptr_t>(&f);
  bytes[size_t(frames) % sizeof f] = bytes[size_t(frames) % sizeof f] + 1;
  return low;
}

// The size of the calling thread's stack, as the system reports it.
size_t this_thread_stack_size() {
#ifdef _WIN32
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return size_t(high - low);
#else
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
#endif
}

struct Descent {
  size_t stack_size = 0;  // of the thread that ran it
  size_t used = 0;        // 0 if the descent never came back
};

// Runs descend(DEEPEST_FRAMES) on a thread made by start.
template <typename Start>
Descent deepest_search(Start start) {
  Descent d;
  start([&] {
    int here = 0;
    const uintptr_t top = reinterpret_cast<uintptr_t>(&here);
    d.stack_size = this_thread_stack_size();
    d.used = top - descend(DEEPEST_FRAMES);
  });
  return d;
}

TEST(SearchStack, DeepestSearchFitsOnASearchThread) {
  const Descent d = deepest_search([](auto body) { NativeThread(body).join(); });
  EXPECT_GE(d.stack_size, SEARCH_STACK_SIZE);
  // The frames really were on the stack, and more than the 1 MiB that a
  // Windows thread gets by default.
  EXPECT_GE(d.used, DEEPEST_FRAMES * sizeof(NodeFrame));
  EXPECT_GT(d.used, size_t(1) << 20);
  EXPECT_LT(d.used, SEARCH_STACK_SIZE / 2) << "the margin has shrunk";
}

TEST(SearchStack, TheStackIsTheSizeAskedFor) {
  // Both ways from the default, so that neither the system's default nor the
  // executable's can pass for the size asked. A small stack could not hold
  // the deepest search (systems may raise a tiny request: Wine to 1 MiB).
  size_t small = 0, large = 0;
  NativeThread([&] { small = this_thread_stack_size(); }, size_t(256) << 10).join();
  NativeThread([&] { large = this_thread_stack_size(); }, size_t(32) << 20).join();
  EXPECT_GE(small, size_t(256) << 10);
  EXPECT_LT(small, DEEPEST_FRAMES * sizeof(NodeFrame));
  EXPECT_GE(large, size_t(32) << 20);
}

#ifndef _WIN32
// Under Wine an overflowing thread may end alone instead of taking the process
// with it, so this one runs where an overflow is a signal.
TEST(SearchStackDeathTest, TheSameDescentOverflowsASmallStack) {
  // Shows that the descent would catch a stack too small for the search.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(NativeThread([] { descend(DEEPEST_FRAMES); }, size_t(256) << 10).join(), "");
}
#endif

#ifdef _WIN32
// Threads started with the default size (std::thread, the table-clearing
// workers) and the process's first thread get the executable's stack
// reservation, which the link sets to the search threads' size.
TEST(SearchStack, ExecutableReservesTheSearchStack) {
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  EXPECT_EQ(nt->OptionalHeader.SizeOfStackReserve, SEARCH_STACK_SIZE);

  const Descent d = deepest_search([](auto body) { std::thread(body).join(); });
  EXPECT_GE(d.stack_size, SEARCH_STACK_SIZE);
  EXPECT_GE(d.used, DEEPEST_FRAMES * sizeof(NodeFrame));
}
#endif

// ---- NativeThread as a thread object ----

TEST(NativeThread, RunsItsBodyOnAnotherThreadAndJoins) {
  std::atomic<int> runs{0};
  std::thread::id body_thread;
  NativeThread t([&] {
    body_thread = std::this_thread::get_id();
    ++runs;
  });
  EXPECT_TRUE(t.joinable());
  t.join();
  EXPECT_FALSE(t.joinable());
  EXPECT_EQ(runs, 1);
  EXPECT_NE(body_thread, std::this_thread::get_id());
  EXPECT_THROW(t.join(), std::system_error);
}

TEST(NativeThread, MovesLikeAThreadObject) {
  // The pool keeps its thread as a member assigned after construction.
  std::atomic<int> runs{0};
  NativeThread a;
  EXPECT_FALSE(a.joinable());
  a = NativeThread([&] { ++runs; });
  NativeThread b(std::move(a));
  EXPECT_FALSE(a.joinable());
  ASSERT_TRUE(b.joinable());
  b.join();
  EXPECT_EQ(runs, 1);

  // A tiny request is raised to a usable stack rather than failing.
  NativeThread c([&] { ++runs; }, 1);
  c.join();
  EXPECT_EQ(runs, 2);
}

#ifdef _WIN32
// ---- the Windows services ----

TEST(WindowsMemoryDeathTest, FailedReleaseReportsTheSystemErrorInHex) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Memory that never came from VirtualAlloc: the release is refused.
  static unsigned char buffer[4096];
  ASSERT_FALSE(VirtualFree(buffer, 0, MEM_RELEASE));
  const DWORD error = GetLastError();
  ASSERT_NE(error, 0u);
  std::ostringstream expected;
  expected << "^MESSAGE Failed to free transposition table\\. Error code: 0x" << std::hex << error << "\\s*$";
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        aligned_large_pages_free(buffer);
      },
      testing::ExitedWithCode(1), expected.str());
}

TEST(WindowsTopology, OneNodeGivesEveryLogicalProcessorNodeZero) {
  ULONG highest = 0;
  ASSERT_TRUE(GetNumaHighestNodeNumber(&highest));
  if (highest != 0) GTEST_SKIP() << "more than one NUMA node";
  // One node: the list is every logical processor of the machine, all node 0,
  // which holds only if the processor-core records were walked and counted
  // right.
  const size_t cpus = std::thread::hardware_concurrency();
  ASSERT_GT(cpus, 0u);
  for (size_t idx = 0; idx < cpus; ++idx) EXPECT_EQ(best_group(idx), 0) << "idx " << idx;
  EXPECT_EQ(best_group(cpus), -1);
}

TEST(WindowsTopology, BindingMovesOnlyTheCallingThreadToItsNode) {
  GROUP_AFFINITY mine{};
  ASSERT_TRUE(GetThreadGroupAffinity(GetCurrentThread(), &mine));
  const int node = best_group(0);
  GROUP_AFFINITY expected{}, bound{}, unbound{};
  bool have_mask = false;
  std::thread([&] {
    have_mask = node != -1 && GetNumaNodeProcessorMaskEx(USHORT(node), &expected);
    bindThisThread(0);
    GetThreadGroupAffinity(GetCurrentThread(), &bound);
    bindThisThread(SIZE_MAX);  // an index beyond the list leaves the binding as it is
    GetThreadGroupAffinity(GetCurrentThread(), &unbound);
  }).join();
  if (have_mask) {
    EXPECT_EQ(bound.Group, expected.Group);
    EXPECT_EQ(bound.Mask, expected.Mask);
  }
  EXPECT_EQ(unbound.Group, bound.Group);
  EXPECT_EQ(unbound.Mask, bound.Mask);
  GROUP_AFFINITY after{};
  ASSERT_TRUE(GetThreadGroupAffinity(GetCurrentThread(), &after));
  EXPECT_EQ(after.Group, mine.Group);
  EXPECT_EQ(after.Mask, mine.Mask);
}
#endif

}  // namespace
