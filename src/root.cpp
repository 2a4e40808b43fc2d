// Kestrune, a gomoku engine.
// root: the main thread's turn: answers without search, the searches of the
// think's task, the move it plays and the reply.
#include "root.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "misc.h"
#include "movegen.h"
#include "report.h"
#include "threat.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

namespace {

// YXBALANCETWO weighs the replies to this many first moves, those nearest
// the target.
constexpr size_t BalanceFirstMoves = 3;
// YXSEARCHDEFEND with nothing to defend against, or nothing that defends:
// the best this many moves are ranked.
constexpr size_t UndefendedWidth = 10;

// The answer to a position that needs no search: the centre of an empty
// board, the move of a game the board has already decided, the one move the
// root may play. An answer the root filter excludes is no answer: the
// position is then searched, and the root picks from what the filter allows.
// Ranking several moves searches every position but an empty board and a
// game already over. False when the position is to be searched; r may then
// hold anything.
bool trivial_answer(Board& b, const RootFilter& filter, bool ranking, RootExtMove& r) {
  if (b.move_count == 0) {
    r.score = 0, r.depth = 1, r.pv[0] = b.centre();
    return true;
  }
  int plies = 0;
  if (const int result = b.check_wld(plies); result != NO_RESULT) {
    MoveGen mg(&b, MAIN_TT, MOVE_NONE, false, DEPTH_NONE_GIVEN, nullptr, MOVE_NONE);
    const ExtMove e = mg.generate<DECIDED>();
    r.score = e.value, r.depth = Depth(plies), r.pv[0] = e.move;
    if (e.move != MOVE_NONE) return !ranking && filter.playable(b, e.move);
    // The game is over already (a five, or a full board): answer with a
    // legal move if there is one; the value says who has won.
    r.score = result == int(b.side_to_move) ? Score(SCORE_WIN - plies)
            : result == int(b.opponent)     ? Score(plies - SCORE_WIN)
                                            : SCORE_DRAW;
    return true;
  }
  if (ranking) return false;
  MoveGen allowed(&b, MAIN_TT, MOVE_NONE, false, DEPTH_NONE_GIVEN, nullptr, MOVE_NONE, filter.picker_cells());
  allowed.generate<MAIN_ALL>();
  if (allowed.size() != 1) return false;
  r.score = 0, r.depth = 1, r.pv[0] = allowed.begin()->move;
  return true;
}

// A result that needs no search, in r: a trivial answer.
bool answer_without_search(MainThread& th, bool ranking, RootExtMove& r) {
  Board& b = th.board;
  const RootFilter& filter = Threads.root_filter;
  if (!trivial_answer(b, filter, ranking, r)) return false;
  // A game already over, or a centre that may not be played: any playable
  // move is the answer.
  if (!filter.playable(b, r.pv[0])) r.pv[0] = filter.fallback_move(b);
  r.pv[1] = MOVE_NONE;
  return true;
}

// The move to play and its value: the last result of the result thread; a
// result the root may not play (never expected, as a filtered root searches
// every allowed cell), or none at all (stopped before the first root move was
// searched), gives way to the best playable move by static ordering.
Move chosen_move(MainThread& th, Score& score) {
  const Thread* best = Threads.result_thread();
  const RootFilter& filter = Threads.root_filter;
  score = 0;
  if (best->rems.empty()) return filter.fallback_move(th.board);
  score = best->rems.back().score;
  const Move m = best->rems.back().pv[0];
  return filter.playable(th.board, m) ? m : filter.fallback_move(th.board);
}

// Plays the reply on every board and prints it: "SWAP" where swap2 allows it
// and the move is no gain; the position follows in swap2 mode.
void play_reply(MainThread& th, Move m, Score score) {
  const bool swap = score <= 0 && Threads.swap_allowed;
  if (!swap && m != MOVE_NONE) Threads.do_move(m);
  print_reply(m, swap);
  Threads.swap_allowed = false;
  if (Threads.swap2) print_board(th.board);
}

// Keeps the root to `only` among the empty cells.
void keep_only(RootFilter& filter, const Board& b, const CellSet& only) {
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (b.cells[m] == EMPTY && !only.contains(Move(m))) filter.exclude(Move(m));
}

// One search of the position as the boards stand, by every thread, ranking
// Threads.multi_pv moves (only among `only`, when given): an answer without
// search where there is one, otherwise the deepening.
// Returns once the helpers have finished.
void run_search(MainThread& th, const CellSet* only = nullptr) {
  const bool ranking = Threads.multi_pv > 1;
  Threads.root_filter.build(th.board, Threads.rule, Threads.blocked);
  if (only) keep_only(Threads.root_filter, th.board, *only);
  TT.new_search();

  if (RootExtMove r; answer_without_search(th, ranking, r)) {
    th.rems.push_back(r);
    th.print_message();
    if (pv_blocks_wanted() && r.pv[0] != MOVE_NONE) print_pv_blocks(std::span(&th.rems.back(), 1), search_totals());
  } else {
    for (size_t i = 1; i < Threads.threads.size(); ++i) Threads.threads[i]->start_searching();
    th.Thread::search();
  }
  for (size_t i = 1; i < Threads.threads.size(); ++i) Threads.threads[i]->wait_for_search_finished();
}

// The lines of the search just run, best first: the result thread's last
// complete ranked set, or its last result alone. Empty when nothing was
// recorded.
std::vector<RootExtMove> result_lines() {
  const Thread* t = Threads.result_thread();
  if (Threads.multi_pv > 1 && !t->lines.empty()) return t->lines;
  if (t->rems.empty() || t->rems.back().pv[0] == MOVE_NONE) return {};
  return {t->rems.back()};
}

// The lines in the order of their distance from the target, |value - target|
// with the value from the side to move's view; ties keep the better line.
std::vector<size_t> by_distance(const std::vector<RootExtMove>& lines, int target) {
  std::vector<size_t> order(lines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::abs(lines[a].score - target) < std::abs(lines[b].score - target);
  });
  return order;
}

// The move the handicap plays among the lines of the search just run.
Move handicapped_move(MainThread& th, Score& score) {
  const std::vector<RootExtMove> lines = result_lines();
  if (lines.size() < 2) return chosen_move(th, score);
  const size_t k = strength_pick(lines.data(), lines.size(), strength_level(Threads.strength),
                                 mix64(Threads.seed ^ th.board.key));
  score = lines[k].score;
  return Threads.root_filter.playable(th.board, lines[k].pv[0]) ? lines[k].pv[0] : chosen_move(th, score);
}

// YXBALANCEONE: the ranked move whose value comes nearest the target.
Move balanced_move(MainThread& th, Score& score) {
  const std::vector<RootExtMove> lines = result_lines();
  if (lines.empty()) return chosen_move(th, score);
  const RootExtMove& pick = lines[by_distance(lines, Threads.balance_target).front()];
  score = pick.score;
  return Threads.root_filter.playable(th.board, pick.pv[0]) ? pick.pv[0] : chosen_move(th, score);
}

// YXBALANCETWO: the first moves nearest the target are each searched again
// after the move, ranking the replies; the pair whose value (the reply's,
// from the first mover's view) comes nearest the target wins. The turn is
// shared evenly between the first search and each reply search. Stopped
// from outside before any reply was weighed, the pair is the nearest first
// move and the reply its line expects (or the reply static ordering likes
// best).
void balanced_pair(MainThread& th, Move& first, Move& second) {
  const int target = Threads.balance_target;
  const int64_t share =
      std::max<int64_t>(1, (Time.max_turn_time - Time.elapsed()) / int64_t(BalanceFirstMoves + 1));
  Time.start_stage(share);
  run_search(th);
  std::vector<RootExtMove> firsts = result_lines();
  first = second = MOVE_NONE;
  if (firsts.empty()) {  // stopped before any line stood
    firsts.emplace_back();
    firsts[0].pv[0] = Threads.root_filter.fallback_move(th.board);
    if (firsts[0].pv[0] == MOVE_NONE) return;
  }
  const std::vector<size_t> order = by_distance(firsts, target);

  int best_distance = INT32_MAX;
  for (size_t i = 0; i < order.size() && i < BalanceFirstMoves; ++i) {
    const Move m1 = firsts[order[i]].pv[0];
    Threads.do_move(m1);
    Threads.detail_muted = true;
    std::vector<RootExtMove> replies;
    const bool go = Threads.begin_stage(BALANCE_WIDTH, share);
    if (go) {
      run_search(th);
      replies = result_lines();
    }
    Threads.detail_muted = false;
    Threads.undo_move();
    for (const RootExtMove& r : replies) {
      const int distance = std::abs(-r.score - target);
      if (distance < best_distance) best_distance = distance, first = m1, second = r.pv[0];
    }
    if (!go || Threads.halted) break;
  }
  if (first != MOVE_NONE) return;

  const RootExtMove& nearest = firsts[order.front()];
  first = nearest.pv[0];
  Threads.do_move(first);
  RootFilter filter;
  filter.build(th.board, Threads.rule, Threads.blocked);
  second = filter.playable(th.board, nearest.pv[1]) ? nearest.pv[1] : filter.fallback_move(th.board);
  Threads.undo_move();
  if (second == MOVE_NONE) first = MOVE_NONE;
}

// YXSEARCHDEFEND: the root keeps to the defences against the opponent's
// threat and ranks them all; with no threat, or no move that defends, the
// best few moves are ranked instead. The turn's clock runs on from the
// command.
void search_defences(MainThread& th) {
  Threads.root_filter.build(th.board, Threads.rule, Threads.blocked);
  CellSet defences;
  const size_t count = threat_defences(th, Threads.root_filter.picker_cells(), defences);
  const int64_t left = std::max<int64_t>(1, Time.max_turn_time - Time.elapsed());
  if (!Threads.begin_stage(count ? count : UndefendedWidth, left)) return;
  run_search(th, count ? &defences : nullptr);
}

}  // namespace

// The root driver: the searches the think's task asks for, then the reply.
void MainThread::search() {
  Score score = 0;
  Move m = MOVE_NONE;
  switch (Threads.task) {
    case Task::PLAY:
      run_search(*this);
      m = Threads.depth_cap ? handicapped_move(*this, score) : chosen_move(*this, score);
      break;
    case Task::BALANCE_ONE:
      run_search(*this);
      m = balanced_move(*this, score);
      break;
    case Task::DEFEND:
      search_defences(*this);
      m = chosen_move(*this, score);
      break;
    case Task::BALANCE_TWO: {
      Move second;
      balanced_pair(*this, m, second);
      if (m != MOVE_NONE) Threads.do_move(m);
      if (second != MOVE_NONE) Threads.do_move(second);
      print_pair_reply(m, second);
      Threads.swap_allowed = false;
      return;
    }
  }
  play_reply(*this, m, score);
}

// ===========================================================================
// The handicap

StrengthLevel strength_level(int s) {
  s = std::clamp(s, 0, 100);
  return {1 + s / 8, size_t(1 + (119 - s) / 20), 2.5 * (100 - s), s >= 20};
}

size_t strength_pick(const RootExtMove* lines, size_t count, const StrengthLevel& level, uint64_t random) {
  bool any_alive = false;
  for (size_t i = 0; i < count; ++i) any_alive |= !is_loss(lines[i].score);
  const bool skip_losses = level.avoid_losses && any_alive;
  int best = -SCORE_INFINITE;
  for (size_t i = 0; i < count; ++i)
    if (!(skip_losses && is_loss(lines[i].score))) best = std::max<int>(best, lines[i].score);
  double weight[MAX_PLIES], total = 0;
  for (size_t i = 0; i < count; ++i) {
    weight[i] = skip_losses && is_loss(lines[i].score)
                  ? 0.0
                  : std::exp(double(lines[i].score - best) / std::max(level.temperature, 1e-9));
    total += weight[i];
  }
  // 53 random bits give a uniform fraction of the total.
  double x = double(random >> 11) * 0x1.0p-53 * total;
  for (size_t i = 0; i < count; ++i) {
    if (weight[i] > 0 && x < weight[i]) return i;
    x -= weight[i];
  }
  for (size_t i = count; i-- > 0;)
    if (weight[i] > 0) return i;
  return 0;
}

uint64_t mix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}
