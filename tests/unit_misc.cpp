/*
 * Tests the platform helpers: whole-line output from several threads, spreading threads over
 * processor nodes, parsing processor lists and allocating large blocks. The output tests swap the
 * buffer of the global std::cout, so a capture must outlive the writers that print into it. Node
 * choice is checked first as pure arithmetic on given counts, then on the running machine, where
 * the results depend on the topology and only bounds are asserted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "memory.h"
#include "misc.h"

namespace {

// Points std::cout at a string for the life of the object.
class CaptureCout {
 public:
  // Needs out declared before old: members are built in declaration order, and this initializer
  // already uses the buffer of out.
  CaptureCout() : old(std::cout.rdbuf(out.rdbuf())) {}
  // Runs before out is destroyed, so std::cout never points at a dead buffer.
  ~CaptureCout() { std::cout.rdbuf(old); }
  std::string text() const { return out.str(); }

 private:
  std::stringstream out;
  std::streambuf* old;
};

TEST(OutputLock, LinesFromManyThreadsStayWhole) {
  constexpr int THREADS = 4, LINES = 300;
  CaptureCout capture;
  std::vector<std::thread> writers;
  for (int t = 0; t < THREADS; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < LINES; ++i) {
        // Many small insertions per line give other writers every chance to cut in.
        sync_cout << "MESSAGE";
        for (int k = 0; k < 8; ++k) std::cout << ' ' << t << ':' << i << ':' << k;
        std::cout << sync_endl;
        if (i % 10 == 0)  // a group of two lines under one lock
          sync_cout << "GROUP " << t << " " << i << " a\n" << "GROUP " << t << " " << i << " b" << sync_endl;
      }
    });
  // Join before reading: the capture is complete only when every writer has finished.
  for (std::thread& w : writers) w.join();

  std::istringstream in(capture.text());
  std::string line, pending_group;
  std::map<int, int> next_line;  // per writer, lines must also keep their own order
  int lines = 0;
  while (std::getline(in, line)) {
    // The line right after an "a" line must be its "b" partner; anything else means another writer
    // got inside the group.
    if (!pending_group.empty()) {
      ASSERT_EQ(line, pending_group) << "group split";
      pending_group.clear();
      continue;
    }
    std::smatch m;
    if (std::regex_match(line, m, std::regex("GROUP (\\d+) (\\d+) a"))) {
      pending_group = "GROUP " + m[1].str() + " " + m[2].str() + " b";
      continue;
    }
    // The back-references \1 and \2 force all eight pieces to carry the same writer and line
    // number, so a piece from another thread breaks the match.
    ASSERT_TRUE(std::regex_match(line, m, std::regex("MESSAGE (\\d+):(\\d+):0( \\1:\\2:[1-7]){7}"))) << line;
    const int t = std::stoi(m[1]), i = std::stoi(m[2]);
    // A writer's counter starts at 0 on first use, so a lost, repeated or reordered line fails
    // here.
    ASSERT_EQ(i, next_line[t]++);
    ++lines;
  }
  EXPECT_TRUE(pending_group.empty());
  EXPECT_EQ(lines, THREADS * LINES);
}

TEST(OutputLock, OtherValuesDoNothing) {
  std::ostringstream os;
  for (int v : {2, 3, -1, 255}) {
    std::ostream& r = os << SyncCout(v);
    EXPECT_EQ(&r, &os);
  }
  EXPECT_TRUE(os.str().empty());
  EXPECT_TRUE(os.good());

  // Neither left the lock taken: another thread can still write a line.
  CaptureCout capture;
  // The write runs on another thread because a lock left behind by this one would block it; the
  // timeout turns that into a failed assertion.
  auto done = std::async(std::launch::async, [] { sync_cout << "MESSAGE after" << sync_endl; });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(capture.text(), "MESSAGE after\n");
}

// Each node first takes cores / nodes indices in a row, then the threads beyond the core count go
// round the nodes in turn. With 2 nodes, 7 cores and 7 threads that is 3 + 3 indices and no extra
// threads, so index 6 already gets -1. With 4 nodes and 2 cores the first share is 0, and the 2
// extra threads go to nodes 0 and 1.
TEST(BestGroup, ListRuleOnExampleMachines) {
  const struct {
    const char* machine;
    int nodes, cores, threads;
    std::vector<int> groups;  // for idx 0, 1, ...; the entry after the last is -1
  } cases[] = {
      {"1 node, 8 cores, 2 threads each", 1, 8, 16, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"2 nodes, 16 cores, 2 threads each", 2, 16, 32,
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
      {"2 nodes, 7 cores, no SMT", 2, 7, 7, {0, 0, 0, 1, 1, 1}},
      {"3 nodes, 6 cores, 2 threads each", 3, 6, 12, {0, 0, 1, 1, 2, 2, 0, 1, 2, 0, 1, 2}},
      {"no node", 0, 8, 16, {}},
      {"more nodes than cores", 4, 2, 4, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    for (size_t idx = 0; idx < c.groups.size(); ++idx)
      EXPECT_EQ(best_group_from_counts(c.nodes, c.cores, c.threads, idx), c.groups[idx]) << "idx " << idx;
    for (size_t idx : {c.groups.size(), c.groups.size() + 1, size_t(1) << 40, SIZE_MAX})
      EXPECT_EQ(best_group_from_counts(c.nodes, c.cores, c.threads, idx), -1) << "idx " << idx;
  }
}

TEST(BestGroup, ThisMachine) {
  // Whatever the topology, no thread beyond the logical processors is bound,
  // and a bound thread goes to an existing node.
  const size_t cpus = std::thread::hardware_concurrency();
  // The standard lets hardware_concurrency return 0 when the count is unknown, which would leave
  // the loop below with nothing to test.
  ASSERT_GT(cpus, 0u);
  for (size_t idx = 0; idx < cpus; ++idx) EXPECT_GE(best_group(idx), -1);
  EXPECT_EQ(best_group(cpus), -1);
  EXPECT_EQ(best_group(SIZE_MAX), -1);
  if (best_group(0) != -1) {
    EXPECT_EQ(best_group(0), 0);
  }
}

TEST(BindThisThread, OnlyTheCallingThreadMoves) {
#ifdef __linux__
  cpu_set_t mine, theirs;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  // On Linux, pid 0 means the calling thread, so the mask read in here belongs to the new thread
  // and the one read after the join to the test's own.
  std::thread([&] {
    bindThisThread(0);
    ASSERT_EQ(sched_getaffinity(0, sizeof theirs, &theirs), 0);
    EXPECT_GT(CPU_COUNT(&theirs), 0);
    bindThisThread(SIZE_MAX);  // unbound index: nothing changes
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&after, &theirs));
  }).join();
  cpu_set_t now_mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof now_mine, &now_mine), 0);
  EXPECT_TRUE(CPU_EQUAL(&now_mine, &mine));
#else
  GTEST_SKIP() << "no processor binding on this platform";
#endif
}

// One bad item empties the whole result: "1,x" gives no processors, not just 1. Reversed ranges,
// open ranges and numbers too large are rejected the same way, while a trailing newline is
// accepted.
TEST(ParseCpuList, KernelFormat) {
  const struct {
    const char* text;
    std::vector<int> cpus;
  } cases[] = {
      {"0", {0}},
      {"0-3", {0, 1, 2, 3}},
      {"0-1,8,10-11", {0, 1, 8, 10, 11}},
      {"5\n", {5}},
      {"", {}},
      {"3-1", {}},
      {"1,x", {}},
      {"-2", {}},
      {"0-", {}},
      {"99999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cpu_list(c.text), c.cpus) << '"' << c.text << '"';
}

TEST(LargePages, BlocksAreZeroedWritableAndReleased) {
  const size_t page = 4096;
  // The sizes sit below, on and just past 2 MiB, to exercise rounding at that boundary.
  for (size_t size : {size_t(1), page, size_t(1) << 20, size_t(2) << 20, (size_t(2) << 20) + 1,
                      (size_t(5) << 20) + 123}) {
    SCOPED_TRACE(size);
    auto* p = static_cast<unsigned char*>(aligned_large_pages_alloc(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % page, 0u);
    bool zero = true;
    // A stride of 509 is shorter than a page, so every page is sampled; the last byte is checked
    // separately because the stride can miss it.
    for (size_t i = 0; i < size; i += 509) zero &= p[i] == 0;
    zero &= p[size - 1] == 0;
    EXPECT_TRUE(zero);
    for (size_t i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(p[size - 1], static_cast<unsigned char>(size - 1));
    aligned_large_pages_free(p);
  }
  aligned_large_pages_free(nullptr);  // allowed, does nothing
}

// Rounding SIZE_MAX up to a page multiple would wrap to a tiny size, so the request has to fail
// instead of returning a short block.
TEST(LargePages, ImpossibleSizeGivesNull) {
  EXPECT_EQ(aligned_large_pages_alloc(SIZE_MAX), nullptr);
  EXPECT_EQ(aligned_large_pages_alloc(SIZE_MAX / 2), nullptr);
}

#ifdef __linux__
TEST(LargePagesDeathTest, ReleasingForeignMemoryIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Readable memory that never came from the allocator.
  alignas(4096) static unsigned char buffer[2 * 4096];
  // The death test matches the child's stderr, so std::cout is sent there first. This happens only
  // in the child process, so nothing needs restoring. Passing the second page keeps the address
  // page-aligned with readable memory in front of it.
  EXPECT_EXIT(
      {
        std::cout.rdbuf(std::cerr.rdbuf());
        aligned_large_pages_free(buffer + 4096);
      },
      testing::ExitedWithCode(1), "^MESSAGE Failed to free transposition table\\. Error code: 0x16\n$");
}
#endif

}  // namespace
