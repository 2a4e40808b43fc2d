// Kestrune, a gomoku engine.
// search: search tables, alpha-beta, VCF, iterative deepening, multi-PV and
// the root filter. The main thread's driver of a turn is in root.cpp.
#include "search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "eval.h"
#include "misc.h"
#include "movegen.h"
#include "report.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

#include <algorithm>

Depth Reduction[2][121][400];
int FutilityMoveCount[2][121];

// Both tables depend on nothing but the depth and the move number, so they are
// filled once at start-up and only read afterwards, by every thread.
void search_init() {
  for (int i = 0; i <= 120; ++i) {
    double s = std::sqrt(double(i));
    FutilityMoveCount[0][i] = std::min(8, int(std::round(5 * s - 2)));
    // Quiet nodes: 3, 8, 12, 15 moves at depths 1 to 4. 12 sqrt d - 9 won
    // over 15 sqrt d - 12 (3, 9, 14, 18): +16 Elo over 3306 games at 0.1 s;
    // 10 sqrt d - 7 (3, 7, 10, 13) did no better (-3 over 1864).
    FutilityMoveCount[1][i] = std::min(32, int(std::round(12 * s - 9)));
  }

  // A late move is reduced by ln d * ln m * ReductionScale plies. 0.75 won
  // over 0.65: +17 Elo over 2895 games at 0.1 s (SPRT), +31 over 144 at 1 s;
  // 0.85 did no better than 0.75 (+3 over 3000 games at 0.1 s, undecided),
  // and 0.80 lost (-26 over 1172, H0).
  constexpr double ReductionScale = 0.75;
  // ln 0 has no value, so row d = 0 and column m = 0 are set to 0 by hand;
  // row 1 and column 1 come out 0 by themselves (ln 1 = 0).
  for (int t = 0; t < 2; ++t)
    for (int m = 0; m < 400; ++m) Reduction[t][0][m] = 0;
  for (int d = 1; d <= 120; ++d) {
    Reduction[0][d][0] = Reduction[1][d][0] = 0;
    for (int m = 1; m < 400; ++m) {
      int r = int(std::round(std::log(double(d)) * std::log(double(m)) * ReductionScale));
      Reduction[NON_PV][d][m] = Depth(r);
      Reduction[PV][d][m] = Depth(std::max(0, r - 1));
    }
  }
}

// Killers and counter moves survive from one search to the next; only a new
// game, a new thread set, a rule change or a hash clear forgets them.
void Thread::clear_history() {
  for (StackEntry& se : stack) {
    se.pv = nullptr;
    se.killers[0] = se.killers[1] = MOVE_NONE;
  }
  std::fill(std::begin(counter_moves), std::end(counter_moves), MOVE_NONE);
  std::memset(history, 0, sizeof(history));
}

// Each update moves an entry by the bonus and pulls it back towards zero in
// proportion to its size (h += b - h|b|/HistoryMax), so entries stay within
// +-HistoryMax and recent cuts outweigh old ones. The bonus grows with the
// square of the depth: a cut high in the tree saves more.
void Thread::update_history(Move best, const Move* tried, int tried_count, Depth depth) {
  update_history(best);
  const int bonus = std::min(32 * int(depth) * int(depth), 2048);
  int16_t* h = history[board.side_to_move];
  auto add = [](int16_t& e, int b) { e = int16_t(e + b - e * std::abs(b) / HistoryMax); };
  add(h[best], bonus);
  for (int k = 0; k < tried_count; ++k)
    if (tried[k] != best) add(h[tried[k]], -bonus);
}

void Thread::update_history(Move m) {
  Move* killers = stack[ply].killers;
  // Keeping a repeated killer out of the second slot leaves room for a
  // different refutation there.
  if (killers[0] != m) {
    killers[1] = killers[0];
    killers[0] = m;
  }
  if (board.move_count > 0) counter_moves[board.move_stack[board.move_count - 1]] = m;
}

void Thread::reset_alphabeta() {
  pv[0] = MOVE_NONE;
  ply = 0;
  stack[0].pv = pv;
}

void Thread::reset_search() {
  // Other threads sum these for the report line while we search; a relaxed
  // store keeps that well defined.
  ply_max.store(0, std::memory_order_relaxed);
  root_depth = 1;
  node_cnt.store(0, std::memory_order_relaxed);
  rems.clear();
  root_rank = 0;
  // Sized here, on the protocol thread, so that ranking allocates nothing.
  lines.clear();
  lines.reserve(Threads.multi_pv);
  lines_cur.resize(Threads.multi_pv);
  lines_reported = false;
  reset_alphabeta();
}


// ===========================================================================
// Alpha-beta

namespace {

// Helper threads skip depths so that the threads spread over the tree.
constexpr int SkipSize[20] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr int SkipPhase[20] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};

// PruneMargin 40 (was 45), the null move's reduction growing with the eval's
// lead over beta and the table move searched a ply shallower where it is not
// singular but fails high were each a few Elo up and undecided alone (SPRT at
// 0.1 s: +7 over 3000 games, +5 over 2048, +7 over 9000); the three together
// won theirs, +24 Elo over 1897 games. Changes that won no match against
// these values (SPRT at 0.1 s, up to 3000 games, none decided): reverse
// futility up to depth 8 rather than 6 (+2); null move from depth 3 (-2.5);
// at non-PV nodes without a table move, a ply less in place of the
// half-depth search (+3); killers reduced a ply less (-2). Against the
// eval's 5 to 3 mix these lost or did no better (SPRT at 0.1 s, up to 2000
// games each): PruneMargin 35 (-17) and 45 (-4); razoring to depth 3 (-15)
// and to 5 (-11); AspirationDelta 15 (-10) and 25 (-17); no reduction while
// the opponent has an open three (-40); ProbCut, the first three moves
// searched four plies shallower against beta + 100 from depth 5 (-26).
constexpr int PruneMargin = 40;
constexpr int AspirationDelta = 20;
constexpr int AspirationMinDepth = 5;
constexpr int NullMinDepth = 4;
// Singular extension: a table move that fails high by a margin while every
// other move, searched at half the depth without it, stays below its value
// less SingularMargin per ply, is the only good move there and is searched a
// ply deeper. It won its match: +17 Elo over 2926 games at 0.1 s. Against a
// margin of 3, 2 lost (-10 Elo over 2328 games) and 4 too (-8 over 2764);
// two plies at a non-PV node whose other moves stay 4 a ply below the bound
// did no better (-4 over 3000), nor did the test from depth 6 (-6 over 3000).
constexpr int SingularMinDepth = 8;
constexpr int SingularMargin = 3;

// The REALTIME lines of show_detail come from searches of this depth on,
// once this many ms of the turn have passed: short searches stay quiet.
constexpr int RealtimeMinDepth = 8;
constexpr int64_t RealtimeMinMs = 200;

bool realtime_depth(int depth) {
  return (Threads.show_detail & DETAIL_REALTIME) && !Threads.detail_muted && depth >= RealtimeMinDepth;
}
bool realtime_time() { return Time.elapsed() >= RealtimeMinMs; }

}  // namespace

SearchTotals search_totals() {
  return {Threads.get_node_cnt(), Time.elapsed() + 1, Threads.get_ply_max()};
}

bool pv_blocks_wanted() { return (Threads.show_detail & DETAIL_PV_BLOCKS) && !Threads.detail_muted; }

template <NodeType NT>
Score Thread::alphabeta(Score alpha, Score beta, Depth depth, bool verify) {
  constexpr bool PvNode = NT == PV;
  const bool root = ply == 0;
  Board& b = board;

  // A PV node's line starts empty: a return before its first move raises
  // alpha (a decided position, a bound, the horizon) must not leave the
  // parent the line a sibling wrote into the same buffer. The root's line
  // is the deepening's and is kept across a stop.
  if (PvNode && !root) stack[ply].pv[0] = MOVE_NONE;

  if (stopped()) return ply % 2 == 0 ? -SCORE_WIN : SCORE_WIN;

  poll_budget();
  count_node();

  // A filtered root must name a move even where the board has decided the
  // game: the decided move may be one it may not play.
  const bool filtered = root && root_filter.active;
  if (Score v; !filtered && decided_value(b, ply, v)) return v;

  if (!root) {
    alpha = std::max<Score>(alpha, Score(ply - SCORE_WIN));
    beta = std::min<Score>(beta, Score(SCORE_WIN - 1 - ply));
    if (alpha >= beta) return alpha;
  }

  const Piece us = b.side_to_move, them = b.opponent;
  const int n = b.move_count;
  const auto& cnt = b.pattern_count[n];
  const int opp_four = cnt[them][FOUR];

  // A four of the opponent at the horizon leaves one reply: the block is
  // played rather than the position judged with a five on the board to come
  // (so before the evaluation, which it does not need). The line goes on only
  // while each block answers a four, so it costs one node a four and ends
  // where the fours do.
  if (depth <= 0 && opp_four > 0 && ply < PLY_MAX) {
    Move local_pv[MAX_PLIES + 1];
    local_pv[0] = MOVE_NONE;
    const Move block = b.four_point[n];
    ++ply;
    stack[ply].pv = local_pv;
    b.do_move(block);
    const Score v = Score(-alphabeta<NT>(Score(-beta), Score(-alpha), Depth(0), verify));
    b.undo_move();
    --ply;
    if (PvNode && v > alpha) write_pv(stack[ply].pv, block, local_pv);
    return v;
  }

  int eval = Eval::evaluate(b);

  if (depth <= 0 || ply >= PLY_MAX) {
    if (eval >= beta) return Score(eval);
    if (b.pattern_count[n][us][THREE] > 0) {
      Score v = vcf<NT>(Depth(std::min(2 * int(ply), DEPTH_MAX)), true);
      if (v >= SCORE_WIN_MIN) return v;
    }
    return Score(eval);
  }

  const bool quiet = !cnt[BLACK][FOUR] && !cnt[WHITE][FOUR] && !cnt[BLACK][OPEN_THREE] && !cnt[WHITE][OPEN_THREE];
  Move local_pv[MAX_PLIES + 1];
  local_pv[0] = MOVE_NONE;
  stack[ply + 2].killers[0] = stack[ply + 2].killers[1] = MOVE_NONE;
  // A search without one move has an entry of its own: its bounds say
  // nothing about the node with every move.
  const Move excluded = stack[ply].excluded;
  const uint64_t key = excluded ? b.key ^ (uint64_t(excluded) * 0x9E3779B97F4A7C15ull) : b.key;
  bool hit;
  TTEntry* tte = TT.probe(key, hit);

  Move tt_move = MOVE_NONE;
  Score tt_value = SCORE_NONE;
  if (const RootExtMove* hint = root ? root_hint() : nullptr) {
    tt_move = hint->pv[0];
    tt_value = hint->score;
  } else if (hit) {
    tt_move = tte->move16();
    tt_value = score_from_table(tte->score16(), ply);
  }

  if (!PvNode && hit) {
    const Bound bound = tte->bound();
    if (is_win(tt_value) && (bound & BOUND_LOWER)) {
      if (tt_value >= beta) {
        update_history(tt_move);
        return tt_value;
      }
    }
    if (tte->depth8() >= depth && tt_value != SCORE_NONE) {
      if (tt_value < beta && (bound & BOUND_UPPER)) return tt_value;
      if (tt_value >= beta && (bound & BOUND_LOWER)) {
        update_history(tt_move);
        return tt_value;
      }
    }
  }

  // An opponent four leaves one reply, searched at full depth without pruning.
  if (opp_four == 0) {
    if (hit) {
      const Bound bound = tte->bound();
      if (((bound & BOUND_LOWER) && tt_value > eval) || ((bound & BOUND_UPPER) && tt_value <= eval))
        eval = tt_value;
    }
    if (!root && depth <= 4 && eval + PruneMargin * depth <= alpha)
      return alphabeta<NT>(alpha, beta, 0, verify);
    if (!root && depth <= 6 && eval - PruneMargin * depth >= beta && eval < SCORE_WIN_MIN - 1) return Score(eval);

    // Null move: we pass, and if a shallower search still fails high the
    // node is cut. Gomoku has no zugzwang, so a pass is never better than
    // the best move; what makes it unsafe is a threat the reduced search is
    // too short to answer. It is tried only while the opponent, who moves
    // twice, has no four, no open three and no cell that wins outright (an
    // open four, a double four, a four-three), and while the plies left
    // cannot fill the board with passes (that would read as a draw).
    if (!PvNode && !root && !verify && !excluded && depth >= NullMinDepth && eval >= beta && !is_win(beta) &&
        !is_loss(beta) && !b.last_was_pass() && !cnt[them][OPEN_THREE] &&
        !outright_wins(b.class_count[n][them]) &&
        n + PLY_MAX + 2 - ply < b.width() * b.height()) {
      // A ply more per 100 units of lead over beta, up to two: the further
      // ahead, the less a shallow look can miss that matters.
      const Depth r = Depth(3 + depth / 4 + std::min(2, (eval - beta) / 100));
      ++ply;
      stack[ply].pv = local_pv;
      b.do_pass();
      const Score v = Score(-alphabeta<NON_PV>(Score(-beta), Score(1 - beta), Depth(depth - r), false));
      b.undo_pass();
      --ply;
      if (stopped()) return 0;
      if (v >= beta && !is_win(v)) return v;
    }
    if (depth > 6 && tt_move == MOVE_NONE) {
      alphabeta<NT>(alpha, beta, Depth(depth >> 1), verify);
      tte = TT.probe(key, hit);
      tt_move = hit ? tte->move16() : MOVE_NONE;
    }
  }

  const Move counter = n > 0 ? counter_moves[b.move_stack[n - 1]] : MOVE_NONE;
  MoveGen mg(&b, MAIN_TT, tt_move, false, Depth(ply), stack[ply].killers, counter,
             filtered ? &root_filter.cells : nullptr, history[us]);
  Score best_value = -SCORE_INFINITE;
  Move best_move = MOVE_NONE;
  const int limit = FutilityMoveCount[quiet][depth];

  auto save = [&](Move m, Score v, Bound bound) {
    tte->save(key, m, score_to_table(v, ply), bound, false, depth);
  };

  int singular = 0;
  if (!root && !excluded && depth >= SingularMinDepth && opp_four == 0 && tt_move != MOVE_NONE && hit &&
      (tte->bound() & BOUND_LOWER) && tte->depth8() >= depth - 3 && !is_decisive(tt_value) &&
      ply < 2 * int(root_depth)) {
    const Score sbeta = Score(tt_value - SingularMargin * int(depth));
    stack[ply].excluded = tt_move;
    const Score v = alphabeta<NON_PV>(Score(sbeta - 1), sbeta, Depth((depth - 1) / 2), verify);
    stack[ply].excluded = MOVE_NONE;
    if (stopped()) return 0;
    // Where another move reaches the margin too and the table move already
    // fails high, the node has more than one good move: the table move is
    // searched a ply shallower instead.
    if (v < sbeta) singular = 1;
    else if (tt_value >= beta) singular = -1;
    tte = TT.probe(key, hit);  // the search without the move may have moved the entry
  }

  // The board program's marks on the root moves: only the main thread's
  // root, and only in a search long enough to be worth watching.
  const bool realtime = root && idx == 0 && realtime_depth(depth);

  Move tried[MAX_TRIED];
  int tried_count = 0;
  int i = 0;
  for (ExtMove em = mg.next_move(); em.move != MOVE_NONE; em = mg.next_move()) {
    const Move m = em.move;
    if (m == excluded) continue;
    ++i;
    // Past the move count, a node that is neither a verification nor near
    // the root stops; those go on through the moves that are more than
    // trivial (history may order a trivial move before them).
    if (i > limit) {
      if (!(verify || ply <= 1)) break;
      if (em.value <= TrivialValue) continue;
    }
    const bool watched = realtime && realtime_time();
    if (watched) print_realtime("POS", m);

    prefetch(TT.cluster_of(b.key_after(m)));
    const Depth new_depth =
        Depth(std::min(opp_four > 0 ? int(depth) : depth - 1 + (m == tt_move ? singular : 0), DEPTH_MAX));

    ++ply;
    stack[ply].pv = local_pv;
    b.do_move(m);

    Score v = 0;
    if (!PvNode || i > 1) {
      // A move valued ForcingValue or more (a four or an open three; a killer,
      // the counter move or a three defence may reach it with less) forces
      // the reply, and a reduced search misjudges threats most: never reduced.
      if (depth > 2 && i > 1 && em.value < ForcingValue) {
        // A move whose history says it often cuts is reduced less, one that
        // keeps failing more (a ply per HistoryReduceDiv of its entry).
        const int r = std::max(0, Reduction[NT][depth][std::min(i, 399)] - history[us][m] / HistoryReduceDiv);
        const Depth reduced = Depth(std::max(1, new_depth - r));
        v = Score(-alphabeta<NON_PV>(Score(-alpha - 1), Score(-alpha), reduced, verify));
        if (reduced != new_depth && v > alpha)
          v = Score(-alphabeta<NON_PV>(Score(-alpha - 1), Score(-alpha), new_depth, verify));
      } else
        v = Score(-alphabeta<NON_PV>(Score(-alpha - 1), Score(-alpha), new_depth, verify));
    }
    if (PvNode && (i == 1 || (v > alpha && (root || v < beta))))
      v = Score(-alphabeta<PV>(Score(-beta), Score(-alpha), new_depth, verify));

    // A win found below the root is confirmed with a verification search.
    if (PvNode && !root && !verify && is_win(v)) {
      Score w = Score(-alphabeta<PV>(Score(1 - SCORE_WIN_MIN), Score(2 - SCORE_WIN_MIN), new_depth, true));
      if (w <= SCORE_WIN_MIN - 2) v = Score(-alphabeta<PV>(Score(-beta), Score(-alpha), new_depth, true));
    }

    b.undo_move();
    --ply;
    if (stopped()) return best_value;
    if (tried_count < MAX_TRIED) tried[tried_count++] = m;
    if (watched) {
      print_realtime("DONE", m);
      if (is_loss(v)) print_realtime("LOST", m);
    }

    if (v <= best_value) continue;
    if (!PvNode) {
      if (v > alpha) {
        update_history(m, tried, tried_count, depth);
        save(m, v, BOUND_LOWER);
        return v;
      }
      best_value = v;
    } else {
      if (v <= alpha) {
        best_value = v;
        continue;
      }
      write_pv(stack[ply].pv, m, local_pv);
      if (v >= beta) {
        update_history(m, tried, tried_count, depth);
        save(m, v, BOUND_LOWER);
        return v;
      }
      alpha = best_value = v;
      best_move = m;
    }
  }

  if (PvNode && best_move != MOVE_NONE) {
    update_history(best_move, tried, tried_count, depth);
    save(best_move, best_value, best_value < beta ? BOUND_EXACT : BOUND_LOWER);
  } else
    save(MOVE_NONE, best_value, best_value >= beta ? BOUND_LOWER : BOUND_UPPER);
  return best_value;
}

template Score Thread::alphabeta<PV>(Score, Score, Depth, bool);
template Score Thread::alphabeta<NON_PV>(Score, Score, Depth, bool);

// ===========================================================================
// VCF: wins by continuous fours

template <NodeType NT>
Score Thread::vcf(Depth depth, bool at_root) {
  Board& b = board;
  if (!at_root) {
    count_node();
    if (Score v; decided_value(b, ply, v)) return v;
  }
  if (depth <= 0 || ply >= PLY_MAX) return 0;

  MoveGen mg(&b, VCF_TT, MOVE_NONE, at_root, DEPTH_NONE_GIVEN, nullptr, MOVE_NONE);
  Move local_pv[MAX_PLIES + 1];
  local_pv[0] = MOVE_NONE;
  int count = 0;

  for (ExtMove em = mg.next_move(); em.move != MOVE_NONE; em = mg.next_move()) {
    // Below the first node at most two fours are followed.
    if (!at_root && count + 1 > 2) return -SCORE_INFINITE;
    const Move m = em.move;
    ply += 2;
    stack[ply].pv = local_pv;
    b.do_move(m);
    int plies = 0;
    int result = b.check_wld(plies);
    if (result == NO_RESULT) {
      const Move block = b.four_point[b.move_count];
      b.do_move(block);
      Score v = vcf<NT>(Depth(depth - 2), false);
      b.undo_move();
      b.undo_move();
      ply -= 2;
      if (is_win(v)) {
        if constexpr (NT == PV) {
          stack[ply].pv[0] = m;
          write_pv(stack[ply].pv + 1, block, local_pv);
        }
        return v;
      }
      ++count;
    } else {
      // A black foul under renju comes back as white's win: black's VCF is
      // made of legal fours only, and a forced block on a forbidden cell wins
      // for white at the entry check of the deeper node.
      b.undo_move();
      ply -= 2;
      if (result == int(b.side_to_move)) {
        if constexpr (NT == PV) stack[ply].pv[0] = m, stack[ply].pv[1] = MOVE_NONE;
        return Score(SCORE_WIN - plies - ply);
      }
    }
  }
  return -SCORE_INFINITE;
}

template Score Thread::vcf<PV>(Depth, bool);
template Score Thread::vcf<NON_PV>(Depth, bool);

// ===========================================================================
// Iterative deepening and multi-PV

// One iteration of the deepening at root_depth. Aspiration: once the value
// has settled, the root is searched in a window around the last one, which
// cuts far more; a value outside it is searched again with the window widened
// on that side. A win or loss, a filtered or ranked root keep the full window.
Score Thread::search_iteration() {
  int alpha = -SCORE_INFINITE, beta = SCORE_INFINITE, delta = AspirationDelta;
  // A last value that is neither win nor loss lies well inside the full
  // window, so the first window needs no clamp; a widened one does.
  if (root_depth >= AspirationMinDepth && !rems.empty() && !root_filter.active && !is_win(rems.back().score) &&
      !is_loss(rems.back().score)) {
    alpha = rems.back().score - delta;
    beta = rems.back().score + delta;
  }
  for (;;) {
    reset_alphabeta();
    const Score v = alphabeta<PV>(Score(alpha), Score(beta), root_depth, false);
    if (stopped()) return v;
    if (v <= alpha && alpha > -SCORE_INFINITE)
      alpha = std::max(v - delta, -int(SCORE_INFINITE));
    else if (v >= beta && beta < SCORE_INFINITE)
      beta = std::min(v + delta, int(SCORE_INFINITE));
    else
      return v;
    delta += delta / 2;
  }
}

void Thread::search() {
  RootExtMove r;
  bool changed = false;
  bool raise_stop = true;
  // The pool's root filter, built by the main thread before the helpers woke;
  // ranking adds to this copy.
  root_filter = Threads.root_filter;
  root_filter.active |= Threads.multi_pv > 1;

  for (;;) {
    if (idx >= 1) {
      const size_t i = (idx - 1) % 20;
      while ((SkipPhase[i] + root_depth) / SkipSize[i] % 2) ++root_depth;
      // A helper past max_depth has nothing left to do, but the others go on
      // to the last allowed depth: it leaves without stopping them.
      if (!Threads.depth_allowed(root_depth)) {
        raise_stop = false;
        break;
      }
    }

    const uint64_t nodes_before = node_cnt.load(std::memory_order_relaxed);
    const Score v = search_iteration();
    r.score = v;
    r.depth = root_depth;
    r.nodes = node_cnt.load(std::memory_order_relaxed) - nodes_before;
    std::memcpy(r.pv, pv, sizeof(r.pv));
    // A stop before any root move completed inside the window leaves nothing
    // to record: the last iteration's move stands.
    if (stopped() && pv[0] == MOVE_NONE) break;

    const bool ranked = Threads.multi_pv > 1 && !stopped() && search_lower_ranks(r);
    // Under YXNBEST an iteration counts only with all its ranks, so that the
    // move played is the first of the lines reported; a stopped one is kept
    // only while no set is complete.
    if (Threads.multi_pv > 1 && !ranked && !lines.empty()) break;

    bool finished;
    if (stopped())
      finished = true;
    else
      finished = is_decisive(r.score) &&
                 (!Threads.show_info || root_depth >= SCORE_WIN - std::abs(r.score));

    changed |= rems.empty() || r.pv[0] != rems.back().pv[0];
    rems.push_back(r);

    Threads.vote_best_thread(this, r.score, r.depth);
    const bool best = Threads.get_best_thread() == this;
    if (Threads.show_info && best) print_realtime_best(r.pv[0]);
    // The board program's analysis comes from the main thread alone, which
    // searches every depth: one voice, in step with the iterations.
    if (idx == 0) {
      if (realtime_depth(root_depth) && realtime_time()) print_realtime_refresh(r.pv[0]);
      if (pv_blocks_wanted())
        print_pv_blocks(ranked ? std::span<const RootExtMove>(lines) : std::span(&rems.back(), 1), search_totals());
    }
    if (finished || root_depth > 99) break;
    if ((Threads.show_info || Threads.swap2 || ranked) && best) {
      print_message();
      lines_reported = true;
    }

    if (idx >= 1) {
      ++root_depth;
      continue;
    }
    if (!Threads.depth_allowed(root_depth + 1)) break;
    Time.next_turn_time(changed, root_depth);
    if (Time.deepening_done(Time.elapsed())) break;
    changed = false;
    ++root_depth;
  }

  if (raise_stop) Threads.stop = true;
  // Ranked lines already printed for the last iteration are not repeated.
  if (Threads.get_best_thread() == this && !(Threads.multi_pv > 1 && lines_reported))
    print_message();
}

// YXNBEST: the iteration has found its best move, `first`; each further rank
// searches the root again without the moves ranked before it, until n lines
// stand or no move is left. Each line comes from a search of its own, so a
// later one may score higher: the lines are ranked by value (ties keep the
// order found), and `first` becomes the new first line. They become the
// thread's set only when the iteration is complete, so a stop half-way
// leaves the previous set standing. True when the iteration completed.
bool Thread::search_lower_ranks(RootExtMove& first) {
  const RootFilter filter = root_filter;
  lines_cur[0] = first;
  size_t count = 1;
  while (count < Threads.multi_pv) {
    root_filter.exclude(lines_cur[count - 1].pv[0]);
    root_rank = count;
    reset_alphabeta();
    const uint64_t nodes_before = node_cnt.load(std::memory_order_relaxed);
    const Score v = alphabeta<PV>(-SCORE_INFINITE, SCORE_INFINITE, root_depth, false);
    if (stopped() || pv[0] == MOVE_NONE) break;  // stopped, or every move is ranked
    RootExtMove& line = lines_cur[count++];
    line.score = v;
    line.depth = root_depth;
    line.nodes = node_cnt.load(std::memory_order_relaxed) - nodes_before;
    std::memcpy(line.pv, pv, sizeof(line.pv));
  }
  root_filter = filter;
  root_rank = 0;
  if (stopped()) return false;
  lines.assign(lines_cur.begin(), lines_cur.begin() + std::ptrdiff_t(count));
  // Insertion: stable, and no scratch memory to allocate.
  for (size_t i = 1; i < count; ++i)
    for (size_t j = i; j > 0 && lines[j].score > lines[j - 1].score; --j)
      std::swap(lines[j], lines[j - 1]);
  first = lines[0];
  lines_reported = false;
  return true;
}

// ===========================================================================
// The root

void RootFilter::build(Board& b, Rule rule, const CellSet& blocked) {
  const bool renju_black = rule == RENJU && b.side_to_move == BLACK;
  CellSet fouls;
  bool any_legal = false, any_allowed = false;
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (b.cells[m] == EMPTY) {
      if (renju_black && b.is_foul(Move(m)))
        fouls.insert(Move(m));
      else {
        any_legal = true;
        any_allowed |= !blocked.contains(Move(m));
      }
    }
  cells.clear();
  if (any_legal) {
    cells = fouls;
    if (any_allowed) cells.insert_all(blocked);
  }
  active = !cells.empty();
}

Move RootFilter::fallback_move(Board& b) const {
  MoveGen mg(&b, MAIN_TT, MOVE_NONE, false, DEPTH_NONE_GIVEN, nullptr, MOVE_NONE);
  if (b.move_count > 0) {
    // The threat-driven moves first; all candidates when every one of them
    // is excluded (a forced block on a forbidden cell, say).
    for (int pass = 0; pass < 2; ++pass) {
      pass == 0 ? mg.generate<MAIN_ALL>() : mg.generate<CANDIDATES>();
      const ExtMove* best = nullptr;
      for (const ExtMove& e : mg)
        if (playable(b, e.move) && (!best || e.value > best->value)) best = &e;
      if (best) return best->move;
    }
  }
  // Spiral-free but central enough: the playable cell nearest the middle.
  const Move centre = b.centre();
  Move pick = MOVE_NONE;
  int best_d = 1000;
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (playable(b, Move(m))) {
      int d = std::abs(move_x(Move(m)) - move_x(centre)) + std::abs(move_y(Move(m)) - move_y(centre));
      if (d < best_d) best_d = d, pick = Move(m);
    }
  return pick;
}

// Under YXNBEST the report is the set of ranked lines, "MESSAGE (k) ..." in
// rank order under one taking of the output lock, always with the variation;
// before any set is complete it is the best move alone, as rank 1.
void Thread::print_message() const {
  if (rems.empty()) return;
  const uint64_t nodes = Threads.get_node_cnt() + 1;
  const int ply_max = Threads.get_ply_max();
  const int64_t elapsed = Time.elapsed() + 1;
  if (Threads.multi_pv > 1) {
    const std::span<const RootExtMove> ranked = lines.empty() ? std::span(&rems.back(), 1) : std::span(lines);
    print_report(ranked, true, true, nodes, ply_max, elapsed);
  } else
    print_report(std::span(&rems.back(), 1), false, Threads.show_info || Threads.swap2, nodes, ply_max, elapsed);
}
