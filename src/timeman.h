// Kestrune, a gomoku engine.
// timeman: the budget of a turn. The manager's times and the per-move limits
// persist between moves; each move fixes its bounds from them when thinking
// starts, the main thread narrows the budget after every iteration, and every
// thread polls the hard limit inside the search.
#pragma once

#include <atomic>
#include <cstdint>

#include "misc.h"

// The budget of a search that runs until it is stopped: no clock reaches it.
constexpr int64_t NO_TIME_LIMIT = INT64_MAX / 4;
// A match time from this many ms on is no clock: the desktop board program
// sends such values for analysis without a time limit.
constexpr int64_t NO_CLOCK_MATCH_MS = 100000000;
// A match clock below this many ms is short: it keeps a smaller reserve.
constexpr int64_t SHORT_CLOCK_MS = 100000;

class TimeManager {
 public:
  TimeManager() : start_time(now()) {}

  // The clock of a move runs from `received`, the moment its command was
  // read: whatever the command costs before the search starts is part of the
  // time the manager measures. `moves` is how many moves the side to move may
  // still have to make (half the empty cells, rounded up; 0 for unknown).
  // Fixes the bounds and grants the whole budget.
  void start(int64_t received, int moves = 0) {
    start_time = received;
    moves_left = moves;
    update_turn_time();
  }
  // The bounds from the manager's times: max_turn_time and min_turn_time,
  // and turn_time set to the upper one.
  void update_turn_time();
  // The clock the shares leave alone, and the least a turn takes.
  int64_t reserve() const;
  int64_t turn_floor() const;
  // Whether the times sent ask for analysis without a clock: the search
  // then runs until it is stopped (or max_node, max_depth end it).
  bool until_stopped() const;
  // The soft-limit step after an iteration of the main thread: sets and
  // returns the new turn_time.
  int64_t next_turn_time(bool changed, int root_depth);
  // After that step: true when elapsed ms exceed 0.7 of turn_time, which
  // leaves too little for another iteration to be worth starting; only once
  // the whole budget is spent while the clock does not bound the turn
  // (min_turn_time == max_turn_time).
  bool deepening_done(int64_t elapsed) const;

  // A search of its own within a turn (the stages of YXBALANCETWO): from
  // now on, ms to spend, all of it unless the search ends sooner.
  void start_stage(int64_t ms) {
    start_time = now();
    max_turn_time = min_turn_time = ms;
    turn_time.store(ms, std::memory_order_relaxed);
  }

  int64_t elapsed() const { return now() - start_time; }
  // The hard limit on time, polled inside the search.
  bool turn_spent() const { return elapsed() > turn_time.load(std::memory_order_relaxed); }
  // Whether an iteration of depth d may still be searched under max_depth.
  bool depth_allowed(int d) const { return max_depth == 0 || d <= max_depth; }

  // The manager's times in ms, as INFO sent them last; timeout_match tells
  // analysis without a clock (until_stopped) and a short clock (reserve).
  int64_t timeout_turn = 2147483647;
  int64_t timeout_match = 2147483647;
  int64_t time_left = 2147483647;
  int64_t time_increment = 0;
  // Whether timeout_match has been sent: until then the match time is
  // unknown, and its default says nothing about the clock.
  bool match_time_sent = false;
  // Search limits per move; 0 for none.
  uint64_t max_node = 0;
  int max_depth = 0;
  // The moves the side to move may still have to make this game, as start()
  // was told; 0 for unknown.
  int moves_left = 0;

  // The budget in force: written by the main thread during a search, read by
  // every thread in the hard-limit poll.
  std::atomic<int64_t> turn_time{0};
  int64_t max_turn_time = 0;
  int64_t min_turn_time = 0;
  int64_t start_time;
};

extern TimeManager Time;
