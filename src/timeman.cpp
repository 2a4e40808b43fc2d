// Kestrune, a gomoku engine.
// timeman: the budget of a turn.
#include "timeman.h"

#include <algorithm>

TimeManager Time;

namespace {

// min(X / share, timeout_turn) - 50 with X = time_left - reserve, never below
// floor. The time values come straight from the manager, so the arithmetic
// is done wide enough that no value can overflow it.
//
// An increment, which the clock gains after every move, is spent on top of
// the share: a game of short moves then settles with the reserve on the
// clock, each move using about the increment, and a clock below the reserve
// (a negative spare) is built back up. The move never takes more than half of
// what the clock shows, whatever the increment; without one the share is
// always below that.
int64_t turn_bound(int64_t time_left, int64_t timeout_turn, int64_t increment, int share, int64_t reserve,
                   int64_t floor) {
  __int128 spare = (__int128)time_left - reserve;
  __int128 bound = std::min<__int128>(spare / share + increment, timeout_turn);
  bound = std::min<__int128>(bound, (__int128)time_left / 2) - 50;
  return bound < floor ? floor : int64_t(bound);
}

}  // namespace

// 10 s suit the league clocks (180 s, fastgame's 120 s), but of a game of
// 18 s they would leave 8 s to play with: a clock under 100 s keeps a tenth.
int64_t TimeManager::reserve() const {
  return timeout_match > 0 && timeout_match < SHORT_CLOCK_MS ? timeout_match / 10 : 10000;
}

// Below the reserve every move takes the floor, and a board played to its
// last cell asks up to half the empty cells of us: once the clock could not
// pay 50 ms for each of them twice over, the floor shrinks to what it can
// (never below 5 ms, which still answers with a move).
int64_t TimeManager::turn_floor() const {
  if (moves_left <= 0) return 50;
  const int64_t share = time_left > 0 ? time_left / (2 * int64_t(moves_left)) : 0;
  return std::clamp<int64_t>(share, 5, 50);
}

// Board programs ask for analysis without a clock so: the web board sends a
// turn time and a match time of -1, the desktop program a match time no game
// lasts. A turn time <= 0 with a real match clock, or before any match time
// is known, is a manager's "as fast as possible" and keeps its floor of 50 ms.
bool TimeManager::until_stopped() const {
  return timeout_turn <= 0 && match_time_sent &&
         (timeout_match <= 0 || timeout_match >= NO_CLOCK_MATCH_MS);
}

void TimeManager::update_turn_time() {
  if (until_stopped()) {
    max_turn_time = min_turn_time = NO_TIME_LIMIT;
    turn_time.store(NO_TIME_LIMIT, std::memory_order_relaxed);
    return;
  }
  const int64_t keep = reserve(), floor = turn_floor();
  max_turn_time = turn_bound(time_left, timeout_turn, time_increment, 6, keep, floor);
  // A spare below zero weighs less in the smaller share, which with an
  // increment could lift the lower bound over the upper one.
  min_turn_time = std::min(turn_bound(time_left, timeout_turn, time_increment, 18, keep, floor), max_turn_time);
  turn_time.store(max_turn_time, std::memory_order_relaxed);
}

// A new best move earns the whole budget back; each quiet iteration past
// depth 6 gives 10 % of it away, never below min_turn_time. At 3 % a turn
// whose move never changed still spent most of its sixth of the clock, which
// the later, sharper moves then lacked: 10 % won at tc=18/3, 248-172 over 420
// games (+63.6 Elo), then H1 in a second run, 247-139-1 over 387 (+99.6).
// The other way lost: giving the budget back when the root value falls by 30
// from one iteration to the next, 183-235-2 over 420 at tc=18/3 (-43.2).
int64_t TimeManager::next_turn_time(bool changed, int root_depth) {
  double candidate = changed ? double(max_turn_time) * 1.0
                             : double(turn_time.load(std::memory_order_relaxed)) *
                                   (root_depth > 6 ? 0.90 : 1.0);
  int64_t next = int64_t(candidate);
  next = next < min_turn_time ? min_turn_time : std::min(next, max_turn_time);
  turn_time.store(next, std::memory_order_relaxed);
  return next;
}

// While the clock is no limit (even its smaller share would grant the whole
// turn), time left unused in a turn is lost: the deepening goes on until the
// turn's budget is spent, and a partial iteration still searches the best
// move deeper and may find a better one. Only a clock that has to last
// stops it early, to save what the turn does not need.
bool TimeManager::deepening_done(int64_t elapsed) const {
  const double budget = double(turn_time.load(std::memory_order_relaxed));
  if (min_turn_time == max_turn_time) return double(elapsed) >= budget;
  return double(elapsed) > 0.7 * budget;
}
