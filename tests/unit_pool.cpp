// The search threads and the pool: creating and replacing threads, the idle
// loop's hand-over, the settings that clear state, and position changes
// applied to every board.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "misc.h"
#include "report.h"
#include "threat.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

namespace {

using namespace std::chrono_literals;

// Runs f on another thread. A deadlock would hang the whole test binary, so
// one that outlives the limit ends the process with a message instead.
template <class F>
void within(std::chrono::milliseconds limit, const char* what, F&& f) {
  std::packaged_task<void()> task(std::forward<F>(f));
  auto done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(limit) != std::future_status::ready) {
    std::cerr << "deadlock or hang: " << what << " did not finish within " << limit.count()
              << " ms" << std::endl;
    std::_Exit(1);
  }
  runner.join();
  done.get();
}


// Marks every thread's history so that a clearing shows.
void mark_history() {
  for (Thread* t : Threads.threads) {
    t->counter_moves[333] = make_move(1, 1);
    t->stack[3].killers[0] = make_move(2, 2);
  }
}
bool history_marked(const Thread* t) {
  return t->counter_moves[333] == make_move(1, 1) && t->stack[3].killers[0] == make_move(2, 2);
}

// The position, as far as every derived field goes.
void expect_same_position(const Board& a, const Board& b) {
  ASSERT_EQ(a.move_count, b.move_count);
  EXPECT_EQ(a.key, b.key);
  EXPECT_EQ(a.side_to_move, b.side_to_move);
  EXPECT_EQ(0, std::memcmp(a.cells, b.cells, sizeof a.cells));
  EXPECT_EQ(0, std::memcmp(a.pattern_count[a.move_count], b.pattern_count[b.move_count],
                           sizeof a.pattern_count[0]));
  EXPECT_EQ(0, std::memcmp(a.cell_flags, b.cell_flags, sizeof a.cell_flags));
}

class Pool : public ::testing::Test {
 protected:
  void TearDown() override {
    within(10s, "restoring the pool", [] {
      Threads.stop_and_wait();
      Threads.set_rule(FREESTYLE);
      Threads.set_size(BOARD_SIDE, BOARD_SIDE);
      Threads.set(1);
      Threads.reset();
    });
  }
};

// --- Thread: the idle loop and its hand-over -------------------------------

class CountingThread : public Thread {
 public:
  using Thread::Thread;
  void search() override {
    runs++;
    while (hold) std::this_thread::yield();
  }
  std::atomic<int> runs{0};
  std::atomic<bool> hold{false};
};

TEST(IdleLoop, EveryStartRunsOneSearchAndWaitingEndsWithIt) {
  std::unique_ptr<CountingThread> t;
  within(10s, "constructing a thread", [&] { t = std::make_unique<CountingThread>(1); });
  EXPECT_EQ(t->runs.load(), 0) << "a new thread must not search before it is started";

  within(10s, "start and wait, repeated", [&] {
    for (int i = 0; i < 200; ++i) {
      t->start_searching();
      t->wait_for_search_finished();
    }
  });
  EXPECT_EQ(t->runs.load(), 200);

  // Two waiters on one thread, as when the protocol thread and the main
  // search thread both wait for the same helper: both must be released.
  t->hold = true;
  t->start_searching();
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      t->wait_for_search_finished();
      released++;
    });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(released.load(), 0) << "waiting returned while the thread was still searching";
  t->hold = false;
  within(10s, "releasing two waiters", [&] {
    for (auto& w : waiters) w.join();
  });
  EXPECT_EQ(released.load(), 2);
  EXPECT_EQ(t->runs.load(), 201);

  within(10s, "destroying an idle thread", [&] { t.reset(); });
}

// --- ThreadPool: the thread set ---------------------------------------------

TEST_F(Pool, SetBuildsMainThreadThenHelpers) {
  within(20s, "set", [] {
    Threads.set(3);
    ASSERT_EQ(Threads.threads.size(), 3u);
    EXPECT_EQ(Threads.thread_num, 3u);
    EXPECT_NE(dynamic_cast<MainThread*>(Threads.threads[0]), nullptr);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(Threads.threads[i]->idx, i);
      if (i) {
        EXPECT_EQ(dynamic_cast<MainThread*>(Threads.threads[i]), nullptr);
      }
      Threads.threads[i]->wait_for_search_finished();  // every thread is idle
    }

    Threads.set(0);
    EXPECT_TRUE(Threads.threads.empty());
    EXPECT_EQ(Threads.thread_num, 0u);
    Threads.set(2);
    EXPECT_EQ(Threads.threads.size(), 2u);
  });
}

TEST_F(Pool, SetWithTheSameCountChangesNothing) {
  within(20s, "set", [] {
    Threads.set(2);
    std::vector<Thread*> before = Threads.threads;
    mark_history();
    Threads.do_move(make_move(9, 9));

    Threads.set(2);
    EXPECT_EQ(Threads.threads, before);
    for (Thread* t : Threads.threads) {
      EXPECT_TRUE(history_marked(t));
      EXPECT_EQ(t->board.move_count, 1);
    }
  });
}

TEST_F(Pool, SetWithAnotherCountStartsAfresh) {
  within(20s, "set", [] {
    Threads.set(2);
    Threads.do_move(make_move(9, 9));
    Threads.set(4);
    auto empty = std::make_unique<Board>();
    empty->reset();
    for (Thread* t : Threads.threads) {
      EXPECT_FALSE(history_marked(t));
      expect_same_position(t->board, *empty);
    }
  });
}

// A pool going away (as at process exit) joins every thread.
TEST(PoolExit, DestroyingThePoolJoinsItsThreads) {
  within(20s, "pool destruction", [] {
    auto pool = std::make_unique<ThreadPool>();
    pool->set(3);
    pool.reset();
  });
}

// --- ThreadPool: settings -----------------------------------------------------

struct RuleCase {
  Rule from;
  Rule requested;
  bool clears;
};

TEST_F(Pool, SetRuleClearsOnlyOnChange) {
  const RuleCase cases[] = {
      {FREESTYLE, FREESTYLE, false}, {FREESTYLE, EXACT_FIVE, true}, {FREESTYLE, RENJU, true},
      {EXACT_FIVE, EXACT_FIVE, false}, {RENJU, RENJU, false},      {RENJU, FREESTYLE, true},
  };
  TT.resize(1);
  const uint64_t key = 0x123456789abcdef1ULL;

  within(60s, "set_rule", [&] {
    Threads.set(2);
    for (const RuleCase& c : cases) {
      SCOPED_TRACE("rule " + std::to_string(c.from) + ", set_rule(" +
                   std::to_string(c.requested) + ")");
      Threads.set_rule(c.from);
      ASSERT_EQ(Threads.rule, c.from);
      mark_history();
      bool hit;
      TT.probe(key, hit)->save(key, make_move(3, 3), 100, BOUND_EXACT, false, 7);

      Threads.set_rule(c.requested);
      EXPECT_EQ(Threads.rule, c.requested);
      for (Thread* t : Threads.threads) EXPECT_EQ(history_marked(t), !c.clears);
      TT.probe(key, hit);
      EXPECT_EQ(hit, !c.clears) << "hash table";
    }
  });
}

// A new size reaches every board, including those of threads made later, and
// forgets what was learnt on the old one; the same size only empties the board.
TEST_F(Pool, SetSizeReachesEveryBoard) {
  TT.resize(1);
  const uint64_t key = 0x123456789abcdef1ULL;
  within(60s, "set_size", [&] {
    Threads.set(2);
    Threads.do_move(make_move(3, 3));
    mark_history();
    bool hit;
    TT.probe(key, hit)->save(key, make_move(3, 3), 100, BOUND_EXACT, false, 7);

    Threads.set_size(15, 9);
    for (Thread* t : Threads.threads) {
      EXPECT_EQ(t->board.move_count, 0);
      EXPECT_EQ(t->board.width(), 15);
      EXPECT_EQ(t->board.height(), 9);
      EXPECT_FALSE(history_marked(t));
    }
    TT.probe(key, hit);
    EXPECT_FALSE(hit) << "hash table kept over a change of size";

    Threads.do_move(make_move(14, 8));
    mark_history();
    TT.probe(key, hit)->save(key, make_move(3, 3), 100, BOUND_EXACT, false, 7);
    Threads.set_size(15, 9);
    EXPECT_EQ(Threads.main()->board.move_count, 0);
    TT.probe(key, hit);
    EXPECT_TRUE(hit) << "the same size cleared the table";

    Threads.set(3);
    for (Thread* t : Threads.threads) {
      EXPECT_EQ(t->board.width(), 15);
      EXPECT_EQ(t->board.height(), 9);
      EXPECT_EQ(t->board.cells[make_move(15, 0)], BORDER);
      EXPECT_EQ(t->board.cells[make_move(0, 9)], BORDER);
      EXPECT_EQ(t->board.cells[make_move(14, 8)], EMPTY);
    }
    Threads.set_size(BOARD_SIDE, BOARD_SIDE);
  });
}

// The exactly-five entries of long runs are built only for a rule that uses
// them on a board with a side above 15, and on an empty board only once it is
// used: a manager sends the rule before the size.
TEST_F(Pool, LongExactTableOnlyForBoardsThatNeedIt) {
  if (Patterns::exact_long_ready()) GTEST_SKIP() << "built by an earlier test in this process";
  within(120s, "rule and size", [&] {
    Threads.set(2);
    Threads.set_rule(EXACT_FIVE);  // on the empty 20x20 board: waits
    EXPECT_FALSE(Patterns::exact_long_ready());
    Threads.set_size(15, 15);
    Threads.set_rule(RENJU);
    Threads.do_move(make_move(14, 14));
    Threads.set_size(5, 15);
    Threads.set(3);
    EXPECT_FALSE(Patterns::exact_long_ready());
    Threads.set_rule(FREESTYLE);
    Threads.set_size(16, 5);
    Threads.do_move(make_move(15, 4));
    EXPECT_FALSE(Patterns::exact_long_ready());
    Threads.set_rule(RENJU);  // a stone on the board: at once
    EXPECT_TRUE(Patterns::exact_long_ready());
    // The boards were rebuilt under renju: a copy replayed now agrees.
    for (Thread* t : Threads.threads) {
      Board fresh(t->board);
      expect_same_position(t->board, fresh);
    }
    Threads.set_size(BOARD_SIDE, BOARD_SIDE);
  });
}

// Boards that recorded their patterns under one rule are rebuilt under the
// new one: playing on after the change must give exactly what a board that
// only ever knew the new rule gives. Black's row grows to six stones, which
// is a win under one rule and an overline under the other.
TEST_F(Pool, RuleChangeRebuildsEveryBoard) {
  const Move before[] = {make_move(5, 3),   make_move(10, 10), make_move(5, 4), make_move(10, 11),
                         make_move(5, 5),   make_move(12, 3),  make_move(5, 6)};
  const Move after[] = {make_move(0, 0), make_move(5, 8), make_move(0, 19), make_move(5, 7)};

  for (Rule to : {EXACT_FIVE, RENJU}) {
    SCOPED_TRACE("to rule " + std::to_string(to));
    within(60s, "rule change", [&] {
      Threads.set_rule(FREESTYLE);
      Threads.set(2);
      Threads.reset();
      for (Move m : before) Threads.do_move(m);
      Threads.set_rule(to);
      for (Move m : after) Threads.do_move(m);

      auto reference = std::make_unique<Board>();
      reference->set_rule(to);
      for (Move m : before) reference->do_move(m);
      for (Move m : after) reference->do_move(m);
      for (Thread* t : Threads.threads) expect_same_position(t->board, *reference);

      // Taking moves back removes the patterns of the new rule, too.
      for (int i = 0; i < 6; ++i) {
        Threads.undo_move();
        reference->undo_move();
      }
      Threads.do_move(make_move(5, 6));
      reference->do_move(make_move(5, 6));
      for (Thread* t : Threads.threads) expect_same_position(t->board, *reference);
    });
  }
}

// --- ThreadPool: position changes --------------------------------------------

TEST_F(Pool, MovesAndTakeBacksReachEveryBoard) {
  within(20s, "do_move/undo_move", [] {
    Threads.set(3);
    Threads.reset();
    auto reference = std::make_unique<Board>();
    reference->reset();

    for (Move m : {make_move(9, 9), make_move(10, 10), make_move(9, 10)}) {
      Threads.do_move(m);
      reference->do_move(m);
    }
    for (Thread* t : Threads.threads) expect_same_position(t->board, *reference);
    EXPECT_FALSE(Threads.is_empty(make_move(10, 10)));
    EXPECT_TRUE(Threads.is_empty(make_move(0, 0)));

    Threads.undo_move();
    reference->undo_move();
    for (Thread* t : Threads.threads) expect_same_position(t->board, *reference);
    EXPECT_TRUE(Threads.is_empty(make_move(9, 10)));
  });
}

TEST_F(Pool, ResetEmptiesEveryBoardAndClearsHistory) {
  within(20s, "reset", [] {
    Threads.set(2);
    Threads.do_move(make_move(4, 4));
    mark_history();
    Threads.reset();
    auto empty = std::make_unique<Board>();
    empty->reset();
    for (Thread* t : Threads.threads) {
      expect_same_position(t->board, *empty);
      EXPECT_FALSE(history_marked(t));
    }
  });
}

// --- ThreadPool: thinking, stopping and the shared record --------------------

TEST_F(Pool, ThinkAndMovePreparesTheSearchAndStops) {
  within(30s, "think_and_move and stop_and_wait", [] {
    Threads.set(4);
    for (int round = 0; round < 20; ++round) {
      Threads.reset();  // an empty board: the reply is immediate once a search exists
      Time.time_left = 180000;
      Time.timeout_turn = 5000;
      Threads.set_best_thread_with_rem(Threads.threads[2], 500, 9);

      int64_t t0 = now();
      Threads.think_and_move();
      int64_t t1 = now();
      Threads.stop_and_wait();

      EXPECT_TRUE(Threads.stop.load());
      EXPECT_GE(Time.start_time, t0);
      EXPECT_LE(Time.start_time, t1);
      EXPECT_EQ(Time.max_turn_time, 4950);
      EXPECT_EQ(Time.min_turn_time, 4950);
      EXPECT_EQ(Threads.get_best_thread(), Threads.threads[0]);
      EXPECT_EQ(Threads.get_rem_score(), 0);
      EXPECT_EQ(Threads.get_rem_depth(), 0);
      for (Thread* t : Threads.threads) t->wait_for_search_finished();
    }
  });
  Time.time_left = Time.timeout_turn = 2147483647;
}

// A quiet opening: no side has a threat, so the reply takes a real search by
// every thread instead of a shortcut.
void play_quiet_opening() {
  for (Move m : {make_move(9, 9), make_move(10, 11), make_move(11, 9), make_move(12, 12)})
    Threads.do_move(m);
}

// The move the search printed last, as the index of its cell; the reports and
// any other lines before it are skipped.
Move last_printed_move(const std::string& out) {
  Move last = MOVE_NONE;
  std::istringstream lines(out);
  std::string line;
  int x, y;
  char comma, rest;
  while (std::getline(lines, line)) {
    std::istringstream ss(line);
    if (ss >> x >> comma >> y && comma == ',' && !(ss >> rest)) last = make_move(x, y);
  }
  return last;
}

// The search as the protocol runs it, with a main thread and a helper: once
// to the end of its time, once stopped while it thinks, and then started and
// stopped back to back. Each time exactly one move is printed and played on
// every board. Meant for ThreadSanitizer as much as for itself.
// White to move; black threatens a win by threats eleven plies long, which a
// one-ply search does not see: its best move, 8,9, leaves the win standing,
// and only two moves of the 58 break it. The defences YXSEARCHDEFEND ranks
// keep every move that breaks the threat (a move may stay unproven within
// the budget, but no true defence may be dropped) and leave 8,9 out.
TEST_F(Pool, ThreatDefencesKeepEveryMoveThatBreaksAWinByThreats) {
  TT.resize(16);
  Threads.set(1);
  Threads.reset();
  for (auto [x, y] : {std::pair{9, 9}, {11, 7}, {11, 9}, {11, 8}, {8, 10}, {6, 8}, {4, 8}, {7, 8}, {10, 8}})
    Threads.do_move(make_move(x, y));
  Thread* th = Threads.main();
  ASSERT_EQ(th->board.move_count, 9);
  Threads.stop = false;
  Time.start_time = now();
  Time.turn_time = 5000;

  CellSet defences;
  const size_t count = threat_defences(*th, nullptr, defences);
  ASSERT_GE(count, 2u);
  EXPECT_FALSE(defences.contains(make_move(8, 9)));

  Time.turn_time = int64_t(1) << 40;
  const MoveList cands = th->board.candidates();
  int breaking = 0;
  for (int i = 0; i < cands.count; ++i) {
    const Move m = cands.moves[i];
    th->reset_search();
    th->board.do_move(m);
    const bool breaks = !is_win(th->vct<NON_PV>(24, 1000000)) && !th->vct_ran_out();
    th->board.undo_move();
    if (!breaks) continue;
    ++breaking;
    EXPECT_TRUE(defences.contains(m)) << move_to_string(m) << " breaks the threat but was dropped";
  }
  EXPECT_GE(breaking, 1) << "the position has a defence";
}

TEST_F(Pool, TwoThreadSearchEndsByTimeOrByStop) {
  TT.resize(16);
  Threads.set(2);
  Time.time_left = 100000000;

  struct Round {
    const char* what;
    int64_t timeout_turn;
    int stop_after_ms;  // -1: let the time end the search
  } rounds[] = {{"time runs out", 300, -1},
                {"stop while thinking", 2147483647, 200},
                {"stop at once", 2147483647, 0}};
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.what);
    testing::internal::CaptureStdout();
    within(30s, r.what, [&] {
      Threads.reset();
      play_quiet_opening();
      Time.timeout_turn = r.timeout_turn;
      Threads.think_and_move();
      if (r.stop_after_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(r.stop_after_ms));
        Threads.stop_and_wait();
      } else
        Threads.main()->wait_for_search_finished();
      for (Thread* t : Threads.threads) t->wait_for_search_finished();
    });
    const std::string out = testing::internal::GetCapturedStdout();
    const Move played = last_printed_move(out);
    ASSERT_NE(played, MOVE_NONE) << "no move printed:\n" << out;
    for (Thread* t : Threads.threads) {
      ASSERT_EQ(t->board.move_count, 5) << "thread " << t->idx;
      EXPECT_EQ(t->board.move_stack[4], played) << "thread " << t->idx;
    }
  }

  // Start and stop back to back, the stop landing anywhere in the start-up of
  // the search: every round still ends with one move on every board.
  testing::internal::CaptureStdout();
  within(60s, "start and stop, repeated", [] {
    for (int i = 0; i < 30; ++i) {
      Threads.reset();
      play_quiet_opening();
      Threads.think_and_move();
      if (i % 3) std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
      Threads.stop_and_wait();
      for (Thread* t : Threads.threads) EXPECT_EQ(t->board.move_count, 5);
    }
  });
  testing::internal::GetCapturedStdout();
  Time.time_left = Time.timeout_turn = 2147483647;
}

// The move's clock runs from the moment its command was read, not from the
// start of the search: time the command spent before (replaying the boards
// under a new rule, building the long exactly-five entries) is gone from the
// budget. A command read ten seconds ago leaves a 300 ms turn nothing beyond
// the first iteration; counted from the search start it would go deep.
TEST_F(Pool, TheClockRunsFromTheCommand) {
  TT.resize(16);
  Threads.set(1);
  Time.time_left = 100000000;
  Time.timeout_turn = 300;
  testing::internal::CaptureStdout();
  within(30s, "a command read long ago", [] {
    Threads.reset();
    play_quiet_opening();
    const int64_t received = now() - 10000;
    Threads.think_and_move(received);
    Threads.main()->wait_for_search_finished();
    EXPECT_EQ(Time.start_time, received);
    EXPECT_LE(Threads.main()->rems.size(), 1u);
  });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(last_printed_move(out), MOVE_NONE) << "no move printed:\n" << out;
  Time.time_left = Time.timeout_turn = 2147483647;
}

TEST_F(Pool, BestThreadRecord) {
  within(10s, "best-thread record", [] {
    Threads.set(2);
    Threads.set_best_thread_with_rem(Threads.threads[1], -31990, 17);
    EXPECT_EQ(Threads.get_best_thread(), Threads.threads[1]);
    EXPECT_EQ(Threads.get_rem_score(), -31990);
    EXPECT_EQ(Threads.get_rem_depth(), 17);
  });
}

// After each iteration a thread offers its result: it takes the record only
// from a shallower holder, and a won or lost value only from another such.
TEST_F(Pool, BestThreadVote) {
  within(10s, "best-thread vote", [] {
    Threads.set(2);
    const struct {
      const char* name;
      Score held;
      Depth held_depth;
      Score offered;
      Depth depth;
      bool taken;
    } cases[] = {
        {"deeper", 40, 7, -12, 8, true},
        {"as deep", 40, 7, 900, 7, false},
        {"shallower", 40, 7, 900, 6, false},
        {"a win over a value", 40, 7, 31990, 8, true},
        {"a value over a win", 31990, 7, 40, 8, false},
        {"a value over a loss", -31990, 7, 40, 8, false},
        {"a loss over a win", 31990, 7, -31985, 9, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Threads.set_best_thread_with_rem(Threads.threads[0], c.held, c.held_depth);
      Threads.vote_best_thread(Threads.threads[1], c.offered, c.depth);
      EXPECT_EQ(Threads.get_best_thread(), Threads.threads[c.taken ? 1 : 0]);
      EXPECT_EQ(Threads.get_rem_score(), c.taken ? c.offered : c.held);
      EXPECT_EQ(Threads.get_rem_depth(), c.taken ? c.depth : c.held_depth);
    }

    // The result played is the holder's, or the main thread's while the
    // holder has none.
    for (Thread* t : Threads.threads) t->rems.clear();
    EXPECT_EQ(Threads.result_thread(), Threads.threads[0]);
    Threads.threads[1]->rems.emplace_back();
    EXPECT_EQ(Threads.result_thread(), Threads.threads[1]);
  });
}

TEST_F(Pool, NodeAndPlyTotals) {
  within(10s, "totals", [] {
    Threads.set(3);
    const uint64_t nodes[] = {10, 20, 5000000000ULL};
    for (int i = 0; i < 3; ++i) Threads.threads[i]->node_cnt = nodes[i];
    EXPECT_EQ(Threads.get_node_cnt(), 5000000030ULL);

    struct { int8_t plies[3]; Depth expected; } cases[] = {
        {{3, 9, -5}, 9}, {{0, 0, 0}, 0}, {{-1, -7, -128}, 0}, {{127, 1, 2}, 127}};
    for (const auto& c : cases) {
      for (int i = 0; i < 3; ++i) Threads.threads[i]->ply_max = c.plies[i];
      EXPECT_EQ(Threads.get_ply_max(), c.expected);
    }
  });
}

}  // namespace
