// Kestrune, a gomoku engine.
// search: search tables, alpha-beta, VCF, iterative deepening and reports.
#include "search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "eval.h"
#include "misc.h"
#include "movegen.h"
#include "thread.h"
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
    FutilityMoveCount[1][i] = std::min(32, int(std::round(15 * s - 12)));
  }

  // ln 0 has no value, so row d = 0 and column m = 0 are set to 0 by hand;
  // row 1 and column 1 come out 0 by themselves (ln 1 = 0).
  for (int t = 0; t < 2; ++t)
    for (int m = 0; m < 400; ++m) Reduction[t][0][m] = 0;
  for (int d = 1; d <= 120; ++d) {
    Reduction[0][d][0] = Reduction[1][d][0] = 0;
    for (int m = 1; m < 400; ++m) {
      int r = int(std::round(std::log(double(d)) * std::log(double(m)) * 0.65));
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

constexpr int PruneMargin = 45;
constexpr int AspirationDelta = 20;
constexpr int AspirationMinDepth = 5;
constexpr int NullMinDepth = 4;

// The threat-space search, one switch per use so that each can be measured
// alone. Depths are in plies, budgets in nodes.
//   At the root, before the alpha-beta: a win found is played at once. The
//   budget shrinks with the time of the move: the threat search runs some
//   600 to 1000 nodes a millisecond, so RootVctNodesPerMs keeps each root use
//   under a tenth of the turn or so, and a short turn keeps its search.
//   (The switches of the root uses live in search.h, for their tests.)
constexpr int RootVctDepth = 24;
constexpr int RootVctNodes = 50000;
constexpr int RootVctNodesPerMs = 50;
//   At the root, against the opponent: if a pass would give it a win by
//   threats (a probe of its own budget), the root keeps to the moves after
//   which it has none (when some are left), each tried with a budget of its
//   own, all within one total. A threat found is worth more of the turn than
//   a win looked for: missing the defence loses the game.
constexpr int RootDefenceProbeNodes = 20000;
constexpr int RootDefenceNodes = 150000;
constexpr int RootDefenceNodesPerMs = 150;
constexpr int RootDefenceMoveNodes = 3000;
//   Inside the tree, each use with its switch, depth in plies, node budget
//   and width (threats tried a node; 0 for all). The three are off until a
//   match shows one pays.
struct VctUse {
  bool on;
  Depth depth;
  int nodes;
  int width;
};
//   At the leaves, after the VCF, for a side to move that has open threes to
//   make and faces no threat: a small search, since leaves are most nodes.
constexpr VctUse LeafVct = {false, 6, 60, 4};
//   At the leaves of the principal variation only, with a larger budget: a
//   win found there changes the line the search follows (bench: +21% nodes
//   at these settings, against +140% for LeafVct and +570% for ShallowVct).
constexpr VctUse PvLeafVct = {false, 8, 300, 0};
//   In non-PV nodes of depth up to ShallowVctDepth, on the same terms as at
//   the leaves, before the moves are searched: a win found cuts the node.
constexpr VctUse ShallowVct = {false, 8, 150, 4};
constexpr int ShallowVctDepth = 2;
constexpr Score VCT_NONE = -SCORE_INFINITE;

// Writes m followed by the variation in `from` (ended by 0) into `to`.
inline void write_pv(Move* to, Move m, const Move* from) {
  *to++ = m;
  for (int i = 0; i < MAX_PLIES - 1 && from[i] != MOVE_NONE; ++i) *to++ = from[i];
  *to = MOVE_NONE;
}

inline bool stopped() { return Threads.stop.load(std::memory_order_relaxed); }

// Where a threat search inside the tree may pay: the side to move faces no
// four and no open three (its threes would threaten nothing) and has a cell
// that makes an open three together with more (the material of most wins by
// threats; a lone three is answered too easily to be worth the nodes).
inline bool vct_worth_trying(const Board& b) {
  const int n = b.move_count;
  const Piece us = b.side_to_move, them = b.opponent;
  const auto& cls = b.class_count[n][us];
  return !b.pattern_count[n][them][FOUR] && !b.pattern_count[n][them][OPEN_THREE] &&
         cls[C_DOUBLE_THREE] + cls[C_THREE_THREE] + cls[C_THREE_TWO] +
                 cls[C_FOUR_THREE_CLOSED] > 0;
}

// The value of a position the board has already decided (a five, a full
// board, a foul, or a five forced within three plies), seen from the side to
// move at distance ply from the root. False while the game is open.
inline bool decided_value(const Board& b, int ply, Score& v) {
  int plies = 0;
  int result = b.check_wld(plies);
  if (result == int(b.side_to_move))
    v = Score(SCORE_WIN - ply - plies);
  else if (result == int(b.opponent))
    v = Score(ply + plies - SCORE_WIN);
  else if (result == DRAW)
    v = SCORE_DRAW;
  else
    return false;
  return true;
}

}  // namespace

std::string move_to_string(Move m) {
  return std::to_string(move_x(m)) + "," + std::to_string(move_y(m));
}

std::string move_to_coord(Move m) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%c%d", 'a' + move_y(m), Threads.width - move_x(m));
  return buf;
}

std::string format_nodes(uint64_t n) {
  if (n < 10000ULL) return std::to_string(n);
  if (n < 10000000ULL) return std::to_string(n / 1000) + "k";
  if (n < 10000000000ULL) return std::to_string(n / 1000000) + "m";
  if (n < 10000000000000ULL) return std::to_string(n / 1000000000) + "g";
  return std::to_string(n / 1000000000000ULL) + "t";
}

template <NodeType NT>
Score Thread::alphabeta(Score alpha, Score beta, Depth depth, bool verify) {
  constexpr bool PvNode = NT == PV;
  const bool root = ply == 0;
  Board& b = board;

  if (stopped()) return ply % 2 == 0 ? -SCORE_WIN : SCORE_WIN;

  poll_budget();
  count_node();

  // A filtered root must name a move even where the board has decided the
  // game: the decided move may be one it may not play.
  const bool filtered = root && root_filtered;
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
    if constexpr (LeafVct.on || (PvLeafVct.on && PvNode)) {
      if (ply < PLY_MAX && vct_worth_trying(b)) {
        const VctUse& use = PvNode && PvLeafVct.on ? PvLeafVct : LeafVct;
        const Score v = vct<NT>(use.depth, use.nodes, use.width);
        if (is_win(v)) return v;
      }
    }
    return Score(eval);
  }

  const bool quiet = !cnt[BLACK][FOUR] && !cnt[WHITE][FOUR] && !cnt[BLACK][OPEN_THREE] && !cnt[WHITE][OPEN_THREE];
  Move local_pv[MAX_PLIES + 1];
  local_pv[0] = MOVE_NONE;
  stack[ply + 2].killers[0] = stack[ply + 2].killers[1] = MOVE_NONE;
  bool hit;
  TTEntry* tte = TT.probe(b.key, hit);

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
    if (!PvNode && !root && !verify && depth >= NullMinDepth && eval >= beta && !is_win(beta) &&
        !is_loss(beta) && !b.last_was_pass() && !cnt[them][OPEN_THREE] &&
        !outright_wins(b.class_count[n][them]) &&
        n + PLY_MAX + 2 - ply < b.width() * b.height()) {
      const Depth r = Depth(3 + depth / 4);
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
      tte = TT.probe(b.key, hit);
      tt_move = hit ? tte->move16() : MOVE_NONE;
    }
  }

  if constexpr (ShallowVct.on && !PvNode) {
    if (!root && depth <= ShallowVctDepth && vct_worth_trying(b)) {
      const Score v = vct<NON_PV>(ShallowVct.depth, ShallowVct.nodes, ShallowVct.width);
      if (is_win(v)) {
        tte->save(b.key, MOVE_NONE, score_to_table(v, ply), BOUND_LOWER, false, depth);
        return v;
      }
    }
  }

  const Move counter = n > 0 ? counter_moves[b.move_stack[n - 1]] : MOVE_NONE;
  MoveGen mg(&b, MAIN_TT, tt_move, false, Depth(ply), stack[ply].killers, counter,
             filtered ? &root_filter : nullptr);
  Score best_value = -SCORE_INFINITE;
  Move best_move = MOVE_NONE;
  const int limit = FutilityMoveCount[quiet][depth];

  auto save = [&](Move m, Score v, Bound bound) {
    tte->save(b.key, m, score_to_table(v, ply), bound, false, depth);
  };

  int i = 0;
  for (ExtMove em = mg.next_move(); em.move != MOVE_NONE; em = mg.next_move()) {
    ++i;
    const Move m = em.move;
    if (i > limit && (!(verify || ply <= 1) || em.value <= TrivialValue)) break;

    prefetch(TT.cluster_of(b.key_after(m)));
    const Depth new_depth = Depth(std::min(opp_four > 0 ? int(depth) : depth - 1, DEPTH_MAX));

    ++ply;
    stack[ply].pv = local_pv;
    b.do_move(m);

    Score v = 0;
    if (!PvNode || i > 1) {
      // A move valued ForcingValue or more (a four or an open three; a killer,
      // the counter move or a three defence may reach it with less) forces
      // the reply, and a reduced search misjudges threats most: never reduced.
      if (depth > 2 && i > 1 && em.value < ForcingValue) {
        const int r = Reduction[NT][depth][std::min(i, 399)];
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

    if (v <= best_value) continue;
    if (!PvNode) {
      if (v > alpha) {
        update_history(m);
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
        update_history(m);
        save(m, v, BOUND_LOWER);
        return v;
      }
      alpha = best_value = v;
      best_move = m;
    }
  }

  if (PvNode && best_move != MOVE_NONE) {
    update_history(best_move);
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
// VCT: wins by continuous threats
//
// An AND/OR search from the attacker's side, without the table. At an
// attacker node the attacker plays a four or an open three, or blocks the
// defender's four, which it must. At a defender node the defender tries every
// answer: the block of a four; against open threes every cell that keeps one
// from becoming an open four and every four of its own (the block it forces
// gains the defender nothing by itself, but the four may take a cell the
// attack needs, and the defence goes on after it). The attacker wins only if
// every answer loses. The board closes the lines (decided_value): a four of
// the side to move, an open four or double four of the side that has just
// moved, an open three of the side to move facing no four; under renju a
// black foul, as white's win, so that black wins only through legal stones.
//
// Both node kinds return the attacker's value: its mate distance on a win,
// VCT_NONE otherwise (refuted, too deep, or out of nodes).

bool Thread::vct_spent() {
  poll_budget();
  if (--vct_left < 0 || stopped()) {
    vct_aborted = true;
    return true;
  }
  return false;
}

// Plays m, searches the node of the other side of the threat search, and
// takes m back: an attacker's move leads to a defender's node and the other
// way round.
template <NodeType NT, bool AttackerMoves>
Score Thread::vct_child(Move m, Depth depth, Move* pv_out) {
  ++ply;
  board.do_move(m);
  const Score v = AttackerMoves ? vct_defend<NT>(depth, pv_out) : vct_attack<NT>(depth, false, pv_out);
  board.undo_move();
  --ply;
  return v;
}

template <NodeType NT>
Score Thread::vct_attack(Depth depth, bool at_root, Move* pv_out) {
  Board& b = board;
  pv_out[0] = MOVE_NONE;
  count_node();
  if (vct_spent()) return VCT_NONE;
  if (Score v; decided_value(b, ply, v)) return is_win(v) ? v : VCT_NONE;
  if (depth <= 0 || ply >= PLY_MAX) {
    vct_cut = true;
    return VCT_NONE;
  }

  const int n = b.move_count;
  Move local_pv[MAX_PLIES + 1];
  // The defender's four (a counter-four) must be blocked; the attack goes on
  // from the threats the board still holds.
  if (b.pattern_count[n][b.opponent][FOUR] > 0) {
    const Move block = b.four_point[n];
    const Score v = vct_child<NT, true>(block, Depth(depth - 1), local_pv);
    if (NT == PV && is_win(v)) write_pv(pv_out, block, local_pv);
    return v;
  }

  MoveGen mg(&b, VCT_ATTACK_TT, MOVE_NONE, at_root, DEPTH_NONE_GIVEN, nullptr, MOVE_NONE);
  int tried = 0;
  for (ExtMove em = mg.next_move(); em.move != MOVE_NONE && tried++ < vct_width; em = mg.next_move()) {
    const Move m = em.move;
    const Score v = vct_child<NT, true>(m, Depth(depth - 1), local_pv);
    if (is_win(v)) {
      if constexpr (NT == PV) write_pv(pv_out, m, local_pv);
      return v;
    }
    if (vct_aborted) break;
  }
  return VCT_NONE;
}

template <NodeType NT>
Score Thread::vct_defend(Depth depth, Move* pv_out) {
  Board& b = board;
  pv_out[0] = MOVE_NONE;
  count_node();
  if (vct_spent()) return VCT_NONE;
  if (Score v; decided_value(b, ply, v)) return is_loss(v) ? Score(-v) : VCT_NONE;
  if (depth <= 0 || ply >= PLY_MAX) {
    vct_cut = true;
    return VCT_NONE;
  }

  const int n = b.move_count;
  const Piece attacker = b.opponent;
  Move local_pv[MAX_PLIES + 1];
  if (b.pattern_count[n][attacker][FOUR] > 0) {
    const Move block = b.four_point[n];
    const Score v = vct_child<NT, false>(block, Depth(depth - 1), local_pv);
    if (NT == PV && is_win(v)) write_pv(pv_out, block, local_pv);
    return v;
  }
  // No four and no open three: the last attacking stone threatened nothing
  // (or, under renju, a black three whose open four would be a foul).
  if (b.pattern_count[n][attacker][OPEN_THREE] == 0) return VCT_NONE;

  MoveGen mg(&b, VCT_DEFENCE_TT, MOVE_NONE, false, DEPTH_NONE_GIVEN, nullptr, MOVE_NONE);
  Score worst = SCORE_INFINITE;
  for (ExtMove em = mg.next_move(); em.move != MOVE_NONE; em = mg.next_move()) {
    const Move m = em.move;
    const Score v = vct_child<NT, false>(m, Depth(depth - 1), local_pv);
    if (!is_win(v)) return VCT_NONE;
    // The longest defence is the line the attacker must be ready for.
    if (v < worst) {
      worst = v;
      if constexpr (NT == PV) write_pv(pv_out, m, local_pv);
    }
  }
  return worst == SCORE_INFINITE ? VCT_NONE : worst;
}

// Deepens two plies (one attacking move) at a time, so that the budget finds
// the short wins first and a shallow refutation costs little; it stops once
// an iteration meets no depth limit, as a deeper one would search the same.
template <NodeType NT>
Score Thread::vct(Depth depth, int budget, int width) {
  vct_left = budget;
  vct_width = width > 0 ? width : MAX_PLIES;
  vct_aborted = false;
  Move local_pv[MAX_PLIES + 1];
  for (int d = 2; d <= depth; d += 2) {
    vct_cut = false;
    const Score v = vct_attack<NT>(Depth(d), true, local_pv);
    if (is_win(v)) {
      if constexpr (NT == PV) {
        int i = 0;
        for (; i < MAX_PLIES && local_pv[i] != MOVE_NONE; ++i) stack[ply].pv[i] = local_pv[i];
        stack[ply].pv[i] = MOVE_NONE;
      }
      return v;
    }
    if (vct_aborted || !vct_cut) break;
  }
  return VCT_NONE;
}

template Score Thread::vct<PV>(Depth, int, int);
template Score Thread::vct<NON_PV>(Depth, int, int);

// ===========================================================================
// Iterative deepening and the root

// One iteration of the deepening at root_depth. Aspiration: once the value
// has settled, the root is searched in a window around the last one, which
// cuts far more; a value outside it is searched again with the window widened
// on that side. A win or loss, a filtered or ranked root keep the full window.
Score Thread::search_iteration() {
  int alpha = -SCORE_INFINITE, beta = SCORE_INFINITE, delta = AspirationDelta;
  // A last value that is neither win nor loss lies well inside the full
  // window, so the first window needs no clamp; a widened one does.
  if (root_depth >= AspirationMinDepth && !rems.empty() && !root_filtered && !is_win(rems.back().score) &&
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
  // ranking adds to this copy. Ranking also needs a root that names its moves
  // wherever the game stands.
  root_filter = Threads.root_excluded;
  root_filtered = !root_filter.empty() || Threads.multi_pv > 1;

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

    const Score v = search_iteration();
    r.score = v;
    r.depth = root_depth;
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

    if (r.depth > Threads.get_rem_depth()) {
      if (is_decisive(Threads.get_rem_score())) {
        if (is_decisive(r.score)) Threads.set_best_thread_with_rem(this, r.score, r.depth);
      } else
        Threads.set_best_thread_with_rem(this, r.score, r.depth);
    }

    const bool best = Threads.get_best_thread() == this;
    if (Threads.show_info && best) sync_cout << "MESSAGE REALTIME BEST " << move_to_string(r.pv[0]) << sync_endl;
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
    Threads.turn_time = Threads.next_turn_time(changed, root_depth);
    if (Threads.deepening_done(now() - Threads.start_time)) break;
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
  const CellSet filter = root_filter;
  const bool was_filtered = root_filtered;
  lines_cur[0] = first;
  size_t count = 1;
  root_filtered = true;
  while (count < Threads.multi_pv) {
    root_filter.insert(lines_cur[count - 1].pv[0]);
    root_rank = count;
    reset_alphabeta();
    const Score v = alphabeta<PV>(-SCORE_INFINITE, SCORE_INFINITE, root_depth, false);
    if (stopped() || pv[0] == MOVE_NONE) break;  // stopped, or every move is ranked
    RootExtMove& line = lines_cur[count++];
    line.score = v;
    line.depth = root_depth;
    std::memcpy(line.pv, pv, sizeof(line.pv));
  }
  root_filter = filter;
  root_filtered = was_filtered;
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

namespace {

// Whether the root may play m: an empty cell not excluded for this search.
inline bool playable(const Board& b, Move m) {
  return m != MOVE_NONE && b.cells[m] == EMPTY && !Threads.root_excluded.contains(m);
}

// The best playable move by static ordering alone; a reply when the search
// has nothing to offer. MOVE_NONE only when no cell is playable.
Move fallback_move(Board& b) {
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

// The ms of the move in force, bounded so that a budget per ms cannot
// overflow whatever times the manager sent.
int64_t turn_ms() { return std::clamp<int64_t>(Threads.turn_time.load(), 0, int64_t(1) << 30); }

// A win by continuous threats for the side to move, looked for before the
// alpha-beta with a budget that the time of the move scales down (and, under
// a node limit, a quarter of it at most). On a win, r holds it, line and all.
bool root_vct(Thread& th, RootExtMove& r) {
  if (!RootVct) return false;
  int64_t budget = std::min<int64_t>(RootVctNodes, turn_ms() * RootVctNodesPerMs);
  if (Threads.max_node) budget = std::min<int64_t>(budget, int64_t(Threads.max_node / 4));
  if (budget < 100) return false;
  th.reset_alphabeta();
  const Score v = th.vct<PV>(RootVctDepth, int(budget));
  if (!is_win(v) || !playable(th.board, th.pv[0])) return false;
  r.score = v;
  r.depth = Depth(std::min(SCORE_WIN - v, DEPTH_MAX));
  std::memcpy(r.pv, th.pv, sizeof(r.pv));
  return true;
}

// The opponent's wins by threats, answered before the search: when a pass
// would leave the opponent a proven win, the moves the root would search are
// tried against it and the root filter narrows to the moves that break it
// (see below). Runs on the main thread before the helpers wake, so that they
// copy the filter with the rest.
void root_defence(Thread& th) {
  if (!RootVctDefence) return;
  Board& b = th.board;
  const int n = b.move_count;
  const auto& cnt = b.pattern_count[n];
  const int64_t turn = turn_ms();
  int64_t probe = std::min<int64_t>(RootDefenceProbeNodes, turn * RootVctNodesPerMs);
  int64_t budget = std::min<int64_t>(RootDefenceNodes, turn * RootDefenceNodesPerMs);
  if (Threads.max_node) {
    probe = std::min<int64_t>(probe, int64_t(Threads.max_node / 8));
    budget = std::min<int64_t>(budget, int64_t(Threads.max_node / 4));
  }
  // Threats already on the board are the main search's business (a four
  // leaves one reply, an open three its defences); a pass that would fill the
  // board reads as a draw.
  if (probe < 500 || cnt[b.opponent][FOUR] || cnt[b.opponent][OPEN_THREE] || cnt[b.side_to_move][FOUR] ||
      cnt[b.side_to_move][OPEN_THREE] || n + 2 >= b.width() * b.height())
    return;

  th.reset_alphabeta();
  b.do_pass();
  const Score threat = th.vct<PV>(RootVctDepth, int(probe));
  b.undo_pass();
  if (!is_win(threat)) return;

  // Each move is tried with a small budget first, the cells of the threat's
  // line before the rest (most defences take one of them); the moves whose
  // search ran out of nodes are tried again with four times as many, while
  // the total lasts. Once some move is proven to break the threat, the root
  // keeps to the proven ones; otherwise only the proven losses go, and only
  // if that leaves a move.
  const uint64_t start = th.node_cnt.load(std::memory_order_relaxed);
  auto spent = [&] { return int64_t(th.node_cnt.load(std::memory_order_relaxed) - start); };
  const CellSet* filter = Threads.root_excluded.empty() ? nullptr : &Threads.root_excluded;
  MoveGen mg(&b, MAIN_TT, MOVE_NONE, false, DEPTH_NONE_GIVEN, nullptr, MOVE_NONE, filter);
  mg.generate<MAIN_ALL>();
  CellSet on_line;
  for (int i = 0; i < MAX_PLIES && th.pv[i] != MOVE_NONE; ++i) on_line.insert(th.pv[i]);
  Move pending[MAX_PLIES + 1];
  int count = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (const ExtMove& e : mg)
      if (on_line.contains(e.move) == (pass == 0)) pending[count++] = e.move;

  CellSet losing;
  bool any_safe = false;
  for (int64_t per_move = RootDefenceMoveNodes; count > 0; per_move *= 4) {
    int still = 0;
    for (int i = 0; i < count; ++i) {
      const int64_t left = budget - spent();
      if (left < 100 || stopped()) {
        pending[still++] = pending[i];
        continue;
      }
      b.do_move(pending[i]);
      const Score v = th.vct<NON_PV>(RootVctDepth, int(std::min(left, per_move)));
      b.undo_move();
      if (is_win(v))
        losing.insert(pending[i]);
      else if (th.vct_ran_out())
        pending[still++] = pending[i];
      else
        any_safe = true;
    }
    count = still;
    if (budget - spent() < 100 || stopped()) break;
  }
  if (any_safe)
    for (int i = 0; i < count; ++i) losing.insert(pending[i]);
  if (any_safe || count > 0) Threads.root_excluded.insert_all(losing);
  th.reset_alphabeta();
}

}  // namespace

// Trivial positions are answered without a search. An answer the root filter
// excludes is no answer: the position is then searched, and the root picks
// from what the filter allows. Ranking several moves searches every position
// but an empty board and a game already over.
void MainThread::search() {
  Board& b = board;
  Threads.build_root_filter();
  const CellSet* filter = Threads.root_excluded.empty() ? nullptr : &Threads.root_excluded;
  const bool ranking = Threads.multi_pv > 1;
  MoveGen mg(&b, MAIN_TT, MOVE_NONE, false, DEPTH_NONE_GIVEN, nullptr, MOVE_NONE);
  TT.new_search();

  RootExtMove r;
  bool trivial = true;
  int plies = 0;
  int result;
  if (b.move_count == 0) {
    r.score = 0, r.depth = 1, r.pv[0] = b.centre();
  } else if ((result = b.check_wld(plies)) != NO_RESULT) {
    ExtMove e = mg.generate<DECIDED>();
    r.score = e.value, r.depth = Depth(plies), r.pv[0] = e.move;
    if (e.move == MOVE_NONE) {
      // The game is over already (a five, or a full board): answer with a
      // legal move if there is one; the value says who has won.
      r.score = result == int(b.side_to_move) ? Score(SCORE_WIN - plies)
              : result == int(b.opponent)     ? Score(plies - SCORE_WIN)
                                              : SCORE_DRAW;
    } else if (ranking || !playable(b, e.move))
      trivial = false;
  } else if (ranking)
    trivial = false;
  else {
    MoveGen allowed(&b, MAIN_TT, MOVE_NONE, false, DEPTH_NONE_GIVEN, nullptr, MOVE_NONE, filter);
    allowed.generate<MAIN_ALL>();
    if (allowed.size() == 1)
      r.score = 0, r.depth = 1, r.pv[0] = allowed.begin()->move;
    else
      trivial = false;
  }

  if (!trivial && !ranking && b.move_count > 0 && root_vct(*this, r)) {
    // A proven win by threats needs no search; its line goes out whole.
    rems.push_back(r);
    print_message();
  } else if (trivial) {
    // A game already over, or a centre that may not be played: any playable
    // move is the answer.
    if (!playable(b, r.pv[0])) r.pv[0] = fallback_move(b);
    r.pv[1] = MOVE_NONE;
    rems.push_back(r);
    print_message();
  } else {
    if (!ranking && b.move_count > 0) root_defence(*this);
    for (size_t i = 1; i < Threads.threads.size(); ++i) Threads.threads[i]->start_searching();
    Thread::search();
  }
  for (size_t i = 1; i < Threads.threads.size(); ++i) Threads.threads[i]->wait_for_search_finished();

  Thread* best = Threads.get_best_thread();
  if (!best || best->rems.empty()) best = this;
  Move m;
  Score score;
  if (best->rems.empty()) {
    // Stopped before the first root move was searched: play the best move by
    // static ordering rather than nothing.
    m = fallback_move(b);
    score = 0;
  } else {
    m = best->rems.back().pv[0];
    score = best->rems.back().score;
    // Never expected (a filtered root searches every allowed cell), but no
    // excluded cell is ever played.
    if (!playable(b, m)) m = fallback_move(b);
  }

  if (score <= 0 && Threads.swap_allowed)
    sync_cout << "SWAP" << sync_endl;
  else if (m == MOVE_NONE)
    sync_cout << "ERROR no legal move" << sync_endl;
  else {
    Threads.do_move(m);
    sync_cout << move_to_string(m) << sync_endl;
  }
  Threads.swap_allowed = false;
  if (Threads.swap2) sync_cout << b << sync_endl;
}

// Under YXNBEST the report is the set of ranked lines, "MESSAGE (k) ..." in
// rank order under one taking of the output lock, always with the variation;
// before any set is complete it is the best move alone, as rank 1.
void Thread::print_message() const {
  if (rems.empty()) return;
  const uint64_t nodes = Threads.get_node_cnt() + 1;
  const int ply_max = Threads.get_ply_max();
  const int64_t elapsed = now() - Threads.start_time + 1;

  if (Threads.multi_pv > 1) {
    std::string text;
    const size_t count = lines.empty() ? 1 : lines.size();
    for (size_t k = 0; k < count; ++k) {
      if (k) text += "\n";
      text += format_report(lines.empty() ? rems.back() : lines[k], nodes, ply_max, elapsed, true,
                            int(k + 1));
    }
    sync_cout << text << sync_endl;
    return;
  }
  sync_cout << format_report(rems.back(), nodes, ply_max, elapsed, Threads.show_info || Threads.swap2)
            << sync_endl;
}

std::string format_report(const RootExtMove& r, uint64_t nodes, int ply_max, int64_t elapsed, bool with_pv,
                          int rank) {
  std::ostringstream ss;
  ss << "MESSAGE ";
  if (rank) ss << "(" << rank << ") ";
  ss << "dep " << int(r.depth) << "-" << std::max<int>(r.depth, ply_max) << " ev ";
  if (is_win(r.score))
    ss << "+v" << SCORE_WIN - r.score;
  else if (is_loss(r.score))
    ss << "-v" << r.score + SCORE_WIN;
  else
    ss << r.score;
  ss << " nd " << format_nodes(nodes) << " tm " << elapsed << " sp " << nodes / uint64_t(elapsed);
  if (with_pv && r.pv[0] != MOVE_NONE) {
    ss << " pv";
    for (int i = 0; i < MAX_PLIES && r.pv[i] != MOVE_NONE; ++i) ss << " " << move_to_coord(r.pv[i]);
  }
  return ss.str();
}

// ===========================================================================
// bench: a fixed set of positions searched with one thread to a fixed depth.
// The total node count is a signature of the search: a change that is meant
// not to alter play must not change it.

namespace {

// Moves as offsets from the centre (10,10), black first.
const char* BenchPositions[] = {
    "-10,7, -8,9, -10,6, -7,9, -10,5, -6,9, -5,9, -10,4, -4,9, -10,3, -3,9, -10,2, -5,8",
    "-10,6, -10,9, -7,9, -7,6",
    "7,7, 4,7, 5,7, 3,6, 5,5, 4,4, 3,5, 4,1, 5,3, 2,5",
    "-4,-10, -3,9, -2,-10, -2,-8, -3,-7, -4,-8, -5,-7, -2,-7, -2,-6",
    "-10,9, -6,5, -7,6, -6,9, -5,6",
    "6,7, 3,4, 4,5, 1,5, 2,6, 7,2, 4,2",
    "-7,6, -5,4, -5,8, -9,4, -7,2, -5,2, -6,5, -7,5",
    "-10,3, -4,9, -9,4, -5,8, -8,5, -6,7, -3,7",
    "7,-9, 7,-8, 6,-9, 8,-6, 7,-4",
    "-8,5, -8,4, -8,2, -5,3, -6,2, -6,3, -5,4",
    "-1,6, -1,7, -1,8, -2,5, -2,7, -3,6",
    "7,8, 7,7, 8,7, 7,5, 7,6, 6,5, 5,5, 6,4",
    "6,-8, 5,-7, 7,-6, 6,-5, 4,-5, 3,-4, 4,-8, 4,-7, 5,-8, 7,-8, 3,-6",
    "7,-6, 5,-7, 3,-8, 0,-5, 1,-4",
    "0,8, 0,7, -1,6, 1,5, 2,4, 1,4, 1,3, 2,3, 3,3, 2,5, 3,5",
    "-6,-9, -6,-6, -9,-6, -3,-8, -7,-5, -8,-7, -6,-4",
    "-2,7, 0,7, 2,7, -2,5, 0,6",
    "-8,7, -6,7, -8,5, -5,5, -6,4",
    "-8,7, -8,6, -7,5, -6,5, -6,7",
    "0,7, 0,6, 2,6, 2,5, 2,3",
    "-5,7, -5,5, -2,5, -3,4, -2,4",
    "-6,7, -5,6, -2,6, -4,6, -3,5",
    "-5,7, -6,6, -7,7, -5,6, -6,3",
    "-8,-8, -6,-6, -4,-5, -6,-7",
    "-8,-8, -6,-6, -4,-5, -7,-6",
    "-8,-8, -6,-6, -4,-5, -6,-4",
    "-8,6, -5,4, -7,7, -6,5",
    "-2,7, -1,7, 0,7, -2,5, -1,5, 0,4",
    "6,7, 7,6, 8,4",
    "-9,-9, -9,-7, -7,-9, -7,-7, -5,-9, -9,-5, -6,-4",
    "4,8, 3,5, 4,6, 5,4, 5,5, 3,7, 3,4, 4,5, 6,6, 4,4, 6,3, 6,4, 7,4, 5,3, 2,6, 3,6, 5,2, 4,1, 7,5, 2,7, 1,8, 5,7, 8,5, 9,6, 4,7, 3,8, 3,9, 8,3, 7,6, 6,2, 7,1, 7,7, 5,6, 8,6, 4,3, 2,5, 0,5, 3,1, 2,0, 2,1, 5,1",
    "-10,9, -10,8, -9,8, -9,9, -10,7, -9,7, -8,9, -8,8, -8,7, -10,6, -9,6, -7,9, -7,8",
    "-1,9, 0,9, -2,9, 1,9, -3,9, 2,9, 3,7",
    "-2,-2, 1,1, -3,-3, 2,2, -2,-3, 2,1, -3,-2, 1,2, 2,0, -2,-4, 3,2, -1,-2, 1,3, -3,-1, 0,1, -4,-3, 0,-3",
    "7,7, 5,5, 6,6, 4,4",
    // Middle games from self-play, rich in fours and threes.
    "7,7, 4,7, 5,7, 3,6, 5,5, 4,4, 3,5, 4,1, 5,3, 2,5, 5,6, 5,4, 5,8, 5,9, 2,4, 4,6, 4,5, 7,5, 3,4, 2,3, 6,7, 7,8, 1,4, 3,1",
    "6,7, 3,4, 4,5, 1,5, 2,6, 7,2, 4,2, 4,4, 2,4, 2,5, 1,6, 3,6, 3,5, 5,5, 6,4, 7,5, 1,3, 4,6, 5,6, 0,3, -1,2, 0,2, 0,1, 6,6, 7,7, 6,1, -2,3, 1,0",
    "-1,6, -1,7, -1,8, -2,5, -2,7, -3,6, 0,5, -3,8, -1,4, -2,3, -3,5, -5,6, -2,4, 0,4, -4,4, -4,6, -6,6, -3,4, -4,5, -5,5, -5,4, -6,4, -7,3, -5,3, -4,2, -4,3, -3,3, -1,5, 1,3, -5,8",
    "7,-6, 5,-7, 3,-8, 0,-5, 1,-4, 5,-6, 1,-6, 6,-7, 1,-5, 1,-7, 5,-5, 6,-6, 4,-5, 6,-5, 6,-4, 3,-7, 4,-7, 6,-8, 6,-9, 4,-6, 3,-5, 2,-5, 3,-6, 4,-8, 7,-5, 0,-6",
    "0,7, 0,6, 2,6, 2,5, 2,3, 1,4, 1,5, 0,3, -1,2, 0,4, -1,4, 0,2, 0,5, -2,3, 1,7, -3,3, -1,3, -1,1, -2,2, -2,0, -1,5, -1,6, -3,-1, 4,4, 3,4, 4,5, -3,5, -2,5, 3,6, -3,0, 0,1, -4,3",
    "-8,6, -5,4, -7,7, -6,5, -7,6, -7,4, -6,4, -5,6, -4,7, -5,5, -5,7, -6,7, -6,8, -9,5, -7,5, -5,3, -5,2, -8,4, -4,6, -7,9, -4,5, -4,4, -4,8, -4,9, -6,6, -3,9, -5,8, -3,8, -6,2, -3,3, -2,4, -3,5, -4,3, -6,1, -2,5, -6,9",
};

std::vector<Move> parse_offsets(const std::string& s) {
  std::vector<Move> moves;
  std::istringstream in(s);
  int dx, dy;
  char comma;
  while (in >> dx >> comma >> dy) {
    moves.push_back(make_move(dx + 10, dy + 10));
    in >> comma;
  }
  return moves;
}

}  // namespace

void bench(int depth) {
  if (depth <= 0) depth = 10;
  search_init();
  Threads.set(1);
  TT.resize(16);
  Thread* th = Threads.main();
  uint64_t nodes = 0;
  const int64_t start = now();

  for (const char* pos : BenchPositions) {
    TT.clear();
    Threads.reset();
    for (Move m : parse_offsets(pos)) Threads.do_move(m);

    th->reset_search();
    Threads.stop = false;
    Threads.start_time = now();
    Threads.turn_time = INT64_MAX / 4;
    TT.new_search();
    for (int d = 1; d <= depth; ++d) {
      th->root_depth = Depth(d);
      RootExtMove r;
      r.score = th->search_iteration();
      r.depth = Depth(d);
      std::memcpy(r.pv, th->pv, sizeof(r.pv));
      th->rems.push_back(r);
      if (is_decisive(r.score)) break;
    }
    nodes += th->node_cnt;
    std::cerr << "position " << pos << ": " << move_to_string(th->rems.back().pv[0]) << " ev "
              << th->rems.back().score << " nodes " << th->node_cnt << std::endl;
  }

  const int64_t elapsed = now() - start + 1;
  std::cout << "Total nodes   : " << nodes << "\n"
            << "Time (ms)     : " << elapsed << "\n"
            << "Nodes/second  : " << nodes * 1000 / uint64_t(elapsed) << std::endl;
}
