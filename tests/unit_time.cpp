// The time budget of a move: the bounds fixed when thinking starts, and the
// soft-limit step the main thread takes after each iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "timeman.h"

namespace {

constexpr int64_t NO_LIMIT = 2147483647;  // what the budget holds before any INFO
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();

struct BudgetCase {
  const char* name;
  int64_t time_left, timeout_turn, timeout_match;
  int64_t min_turn_time, max_turn_time;
};

TEST(TurnBudget, BoundsFromTheManagerTimes) {
  const BudgetCase cases[] = {
      {"no INFO at all", NO_LIMIT, NO_LIMIT, NO_LIMIT, 119304041, 357912224},
      {"180 s left, 5 s per move", 180000, 5000, NO_LIMIT, 4950, 4950},
      {"180 s left, 30 s per move", 180000, 30000, NO_LIMIT, 9394, 28283},
      {"a league's match clock keeps 10 s", 180000, 30000, 180000, 9394, 28283},
      {"fastgame's match clock keeps 10 s", 120000, 5000, 120000, 4950, 4950},
      // A clock under 100 s keeps a tenth: an 18 s game, 3 s a move.
      {"18 s game, at the start", 18000, 3000, 18000, 850, 2650},
      {"18 s game, its reserve left", 1800, 3000, 18000, 50, 50},
      {"just under 100 s keeps a tenth", 99999, 30000, 99999, 4950, 14950},
      {"a match time of 0 is no short clock", 180000, 30000, 0, 9394, 28283},
      {"no time per move", NO_LIMIT, 0, NO_LIMIT, 50, 50},
      {"only the reserve left", 10605, 5000, NO_LIMIT, 50, 50},
      {"first millisecond above the floor", 10606, 5000, NO_LIMIT, 50, 51},
      {"negative time left", -5000, 5000, NO_LIMIT, 50, 50},
      {"negative time per move", 180000, -1, NO_LIMIT, 50, 50},
      // Values a manager could send that would overflow naive arithmetic.
      {"lowest values", I64_MIN, I64_MIN, I64_MIN, 50, 50},
      {"highest values", I64_MAX, I64_MAX, I64_MAX, (I64_MAX - 10000) / 18 - 50,
       (I64_MAX - 10000) / 6 - 50},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    TimeManager budget;
    budget.time_left = c.time_left;
    budget.timeout_turn = c.timeout_turn;
    budget.timeout_match = c.timeout_match;
    budget.update_turn_time();
    EXPECT_EQ(budget.min_turn_time, c.min_turn_time);
    EXPECT_EQ(budget.max_turn_time, c.max_turn_time);
    EXPECT_EQ(budget.turn_time.load(), c.max_turn_time) << "a move starts with the whole budget";
  }
}

// The floor of a turn (each case with the clock below its reserve, where
// every move takes the floor): 50 ms while the clock can pay twice that for every
// move the game may still ask (half the empty cells), less once it cannot, so
// that a board played to its last cell finishes in time.
TEST(TurnBudget, FloorShrinksWithTheMovesTheClockMustStillPay) {
  const struct {
    const char* name;
    int64_t time_left;
    int moves_left;
    int64_t floor;
  } cases[] = {
      {"moves not known", 500, 0, 50},
      {"the clock pays 50 ms twice over", 1800, 10, 50},
      {"just enough for 50 ms", 1800, 18, 50},
      {"just short of it", 1799, 18, 49},
      {"a shared-out clock", 1000, 50, 10},
      {"never below 5 ms", 100, 100, 5},
      {"an empty clock", 0, 10, 5},
      {"a negative clock", -3000, 10, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimeManager budget;
    budget.time_left = c.time_left;
    budget.timeout_turn = 3000;
    budget.timeout_match = 18000;
    budget.moves_left = c.moves_left;
    budget.update_turn_time();
    EXPECT_EQ(budget.turn_floor(), c.floor);
    EXPECT_EQ(budget.min_turn_time, c.floor) << "the clock is below the reserve";
    EXPECT_EQ(budget.max_turn_time, c.floor);
  }
}

// The clock gains the increment after each move: it is spent on top of the
// share of the remaining time, never beyond half of what the clock shows.
TEST(TurnBudget, IncrementIsSpentOnTop) {
  const struct {
    const char* name;
    int64_t time_left, timeout_turn, increment;
    int64_t min_turn_time, max_turn_time;
  } cases[] = {
      {"the turn limit still binds", 60000, 5000, 1000, 3727, 4950},
      {"shares plus the increment", 60000, 30000, 1000, 3727, 9283},
      // Below the reserve the spare counts against the increment, so the
      // clock is built back up; the lower bound never passes the upper one.
      {"below the reserve", 3000, 30000, 2000, 784, 784},
      {"half the clock at most", 20000, 1000000000, 100000, 9950, 9950},
      {"an increment larger than the clock", 1000, 30000, 5000, 450, 450},
      {"no match clock", NO_LIMIT, 5000, 1000, 4950, 4950},
      {"highest values", I64_MAX, I64_MAX, I64_MAX, I64_MAX / 2 - 50, I64_MAX / 2 - 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimeManager budget;
    budget.time_left = c.time_left;
    budget.timeout_turn = c.timeout_turn;
    budget.time_increment = c.increment;
    budget.update_turn_time();
    EXPECT_EQ(budget.min_turn_time, c.min_turn_time);
    EXPECT_EQ(budget.max_turn_time, c.max_turn_time);
    EXPECT_LE(budget.max_turn_time, std::max<int64_t>(c.time_left / 2 - 50, 50));
  }
}

struct StepCase {
  const char* name;
  int64_t min_turn_time, max_turn_time, turn_time;
  bool changed;
  int root_depth;
  int64_t expected;
};

TEST(TurnBudget, SoftLimitStep) {
  const StepCase cases[] = {
      {"quiet iteration beyond depth 6 takes 10 %", 100, 20000, 10000, false, 7, 9000},
      {"truncated, not rounded", 100, 20000, 9995, false, 8, 8995},
      {"and again", 100, 20000, 8995, false, 9, 8095},
      {"depth 6 keeps the budget", 100, 20000, 10000, false, 6, 10000},
      {"a new best move restores the maximum", 100, 20000, 8095, true, 12, 20000},
      {"never below the minimum", 9500, 20000, 10000, false, 7, 9500},
      {"never above the maximum", 100, 8000, 10000, false, 3, 8000},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    TimeManager budget;
    budget.min_turn_time = c.min_turn_time;
    budget.max_turn_time = c.max_turn_time;
    budget.turn_time = c.turn_time;
    EXPECT_EQ(budget.next_turn_time(c.changed, c.root_depth), c.expected);
    EXPECT_EQ(budget.turn_time.load(), c.expected);
  }
}

// Three quiet deep iterations in a row, as the main thread takes them.
TEST(TurnBudget, QuietIterationsShrinkTheBudgetStepByStep) {
  TimeManager budget;
  budget.min_turn_time = 50;
  budget.max_turn_time = 10000;
  budget.turn_time = 10000;
  for (int64_t expected : {9000, 8100, 7290}) EXPECT_EQ(budget.next_turn_time(false, 10), expected);
}

// With a clock to husband (its smaller share gives less than the whole turn),
// deepening ends once more than 0.7 of the turn's budget is spent; the wall
// clock never enters, only the elapsed time handed in.
TEST(TurnBudget, DeepeningEndsPastSevenTenthsOfTheBudget) {
  struct Case {
    int64_t turn_time, elapsed;
    bool done;
  } cases[] = {
      {1000, 0, false},    {1000, 350, false},  {1000, 699, false},  {1000, 700, false},
      {1000, 701, true},   {1000, 5000, true},  {9700, 6790, false}, {9700, 6791, true},
      {50, 35, false},     {50, 36, true},      {0, 0, false},       {0, 1, true},
      // Far beyond the range of a 32-bit product.
      {int64_t(1) << 40, (int64_t(1) << 40) / 10 * 7, false},
      {int64_t(1) << 40, (int64_t(1) << 40) / 10 * 7 + 1000, true},
  };
  for (const Case& c : cases) {
    TimeManager budget;
    budget.min_turn_time = 0;
    budget.max_turn_time = std::max<int64_t>(c.turn_time, 1);
    budget.turn_time = c.turn_time;
    EXPECT_EQ(budget.deepening_done(c.elapsed), c.done) << c.elapsed << " ms of " << c.turn_time;
  }
}

// Without one (a turn limit the clock never cuts, as in matches with no game
// clock), time a turn leaves unused is lost: deepening goes on until the
// whole budget is spent. The turn budgets come from the manager's
// values as the engine sets them, so the regimes are told apart as in play.
TEST(TurnBudget, DeepeningUsesTheWholeTurnWhileTheClockIsNoLimit) {
  struct Case {
    const char* name;
    int64_t time_left, timeout_turn, elapsed;
    bool done;
  } cases[] = {
      {"no game clock", 2147483647, 1000, 900, false},
      {"no game clock, budget spent", 2147483647, 1000, 950, true},
      {"no game clock, long past the budget", 2147483647, 1000, 5000, true},
      {"ample clock (fastgame start)", 120000, 5000, 4000, false},
      {"clock that must last", 60000, 5000, 3500, true},
      {"clock that must last, early in the turn", 60000, 5000, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimeManager budget;
    budget.time_left = c.time_left;
    budget.timeout_turn = c.timeout_turn;
    budget.update_turn_time();
    EXPECT_EQ(budget.deepening_done(c.elapsed), c.done) << c.elapsed << " ms of " << budget.turn_time.load();
  }
}

// A turn time <= 0 together with a match time that is no clock (<= 0, or
// 100,000,000 ms and more) is analysis without a clock: the budget is out of
// every clock's reach, the soft limit keeps it there and deepening never ends
// on time. A turn time <= 0 beside a real match clock, or before any match
// time was sent, is still a manager's fastest answer.
TEST(TurnBudget, NoClockMeansUntilStopped) {
  struct Case {
    const char* name;
    int64_t timeout_turn;
    bool match_sent;
    int64_t timeout_match;
    bool unlimited;
  } cases[] = {
      {"both -1 (the web board)", -1, true, -1, true},
      {"both 0", 0, true, 0, true},
      {"lowest values", I64_MIN, true, I64_MIN, true},
      {"no turn time, huge match time", 0, true, NO_CLOCK_MATCH_MS, true},
      {"no turn time, highest match time", -1, true, I64_MAX, true},
      {"no turn time, a match clock", 0, true, 180000, false},
      {"no turn time, just below a huge match time", 0, true, NO_CLOCK_MATCH_MS - 1, false},
      {"no turn time, match time never sent", 0, false, NO_LIMIT, false},
      {"negative turn time, match time never sent", -1, false, NO_LIMIT, false},
      {"a turn time, no match time", 5000, true, -1, false},
      {"a turn time, huge match time", 5000, true, NO_CLOCK_MATCH_MS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimeManager budget;
    budget.time_left = 1000;  // would leave the 50 ms floor
    budget.timeout_turn = c.timeout_turn;
    budget.timeout_match = c.timeout_match;
    budget.match_time_sent = c.match_sent;
    budget.update_turn_time();
    EXPECT_EQ(budget.until_stopped(), c.unlimited);
    if (c.unlimited) {
      EXPECT_EQ(budget.min_turn_time, NO_TIME_LIMIT);
      EXPECT_EQ(budget.max_turn_time, NO_TIME_LIMIT);
      EXPECT_EQ(budget.next_turn_time(false, 20), NO_TIME_LIMIT);
      EXPECT_EQ(budget.next_turn_time(true, 20), NO_TIME_LIMIT);
      EXPECT_FALSE(budget.deepening_done(int64_t(1) << 40));
    } else {
      EXPECT_LE(budget.max_turn_time, 5000);
    }
  }
}

}  // namespace
