// Kestrune, a gomoku engine.
// threat: the threat-space search and the defences it ranks.
#include "threat.h"

#include <algorithm>

#include "movegen.h"
#include "thread.h"
#include "timeman.h"

namespace {

// Budgets of the defence search; depths are in plies, budgets in nodes.
//   The opponent's threat is first looked for after a pass (a probe of its
//   own budget); then each move is tried against it with a budget of its
//   own, all within one total. The threat search runs some 600 to 1000 nodes
//   a millisecond, so the budgets per ms keep the probe under a tenth of the
//   turn or so and the whole defence near a fifth, and a short turn keeps its
//   search.
constexpr int VctDepth = 24;
constexpr int DefenceProbeNodes = 20000;
constexpr int DefenceProbeNodesPerMs = 50;
constexpr int DefenceNodes = 150000;
constexpr int DefenceNodesPerMs = 150;
constexpr int DefenceMoveNodes = 3000;
constexpr Score VCT_NONE = -SCORE_INFINITE;

// The ms of the move in force, bounded so that a budget per ms cannot
// overflow whatever times the manager sent.
int64_t turn_ms() { return std::clamp<int64_t>(Time.turn_time.load(), 0, int64_t(1) << 30); }

}  // namespace

// ===========================================================================
// The search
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
  for (ExtMove em = mg.next_move(); em.move != MOVE_NONE; em = mg.next_move()) {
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
Score Thread::vct(Depth depth, int budget) {
  vct_left = budget;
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

template Score Thread::vct<PV>(Depth, int);
template Score Thread::vct<NON_PV>(Depth, int);

// ===========================================================================
// The defences

namespace {

// Tries each of the `count` moves in `pending` against the opponent's win by
// threats: a small budget each first, then four times as many for those
// whose search ran out, while `budget` nodes last. Proven losses go into
// `losing`; `pending` is the work list (a move still unproven when the
// budget ends counts as a defence).
void find_losing_defences(Thread& th, Move* pending, int count, int64_t budget, CellSet& losing) {
  Board& b = th.board;
  const uint64_t start = th.node_cnt.load(std::memory_order_relaxed);
  auto spent = [&] { return int64_t(th.node_cnt.load(std::memory_order_relaxed) - start); };
  losing.clear();
  for (int64_t per_move = DefenceMoveNodes; count > 0; per_move *= 4) {
    int still = 0;
    for (int i = 0; i < count; ++i) {
      const int64_t left = budget - spent();
      if (left < 100 || stopped()) {
        pending[still++] = pending[i];
        continue;
      }
      b.do_move(pending[i]);
      const Score v = th.vct<NON_PV>(VctDepth, int(std::min(left, per_move)));
      b.undo_move();
      if (is_win(v))
        losing.insert(pending[i]);
      else if (th.vct_ran_out())
        pending[still++] = pending[i];
    }
    count = still;
    if (budget - spent() < 100 || stopped()) break;
  }
}

// The moves of the picker's list, the cells of the threat's line (in th.pv)
// first: most defences take one of them. Returns their number.
int candidates_by_line(const Thread& th, const MoveGen& mg, Move* out) {
  CellSet on_line;
  for (int i = 0; i < MAX_PLIES && th.pv[i] != MOVE_NONE; ++i) on_line.insert(th.pv[i]);
  int count = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (const ExtMove& e : mg)
      if (on_line.contains(e.move) == (pass == 0)) out[count++] = e.move;
  return count;
}


// The node budgets of a defence: the probe for the opponent's threat after a
// pass, and the total for trying the moves against it; both scale with the
// turn and stay within a share of max_node.
void defence_budgets(int64_t& probe, int64_t& budget) {
  const int64_t turn = turn_ms();
  probe = std::min<int64_t>(DefenceProbeNodes, turn * DefenceProbeNodesPerMs);
  budget = std::min<int64_t>(DefenceNodes, turn * DefenceNodesPerMs);
  if (Time.max_node) {
    probe = std::min<int64_t>(probe, int64_t(Time.max_node / 8));
    budget = std::min<int64_t>(budget, int64_t(Time.max_node / 4));
  }
}

}  // namespace

size_t threat_defences(Thread& th, const CellSet* excluded, CellSet& defences) {
  Board& b = th.board;
  const int n = b.move_count;
  const auto& cnt = b.pattern_count[n];
  defences.clear();
  if (n == 0) return 0;
  int64_t probe, budget;
  defence_budgets(probe, budget);
  probe = std::max<int64_t>(probe, 500);
  budget = std::max<int64_t>(budget, 2000);

  // A threat on the board, or one a pass would let the opponent carry out;
  // th.pv then holds its line (empty for a threat on the board).
  th.reset_alphabeta();
  bool threatened = cnt[b.opponent][FOUR] > 0 || cnt[b.opponent][OPEN_THREE] > 0;
  if (!threatened && n + 2 < b.width() * b.height()) {
    b.do_pass();
    threatened = is_win(th.vct<PV>(VctDepth, int(probe)));
    b.undo_pass();
  }
  if (!threatened) {
    th.reset_alphabeta();
    return 0;
  }

  MoveGen mg(&b, MAIN_TT, MOVE_NONE, false, DEPTH_NONE_GIVEN, nullptr, MOVE_NONE, excluded);
  mg.generate<MAIN_ALL>();
  Move pending[MAX_PLIES + 1];
  const int count_all = candidates_by_line(th, mg, pending);
  CellSet losing;
  find_losing_defences(th, pending, count_all, budget, losing);
  th.reset_alphabeta();
  size_t count = 0;
  for (const ExtMove& e : mg)
    if (!losing.contains(e.move)) defences.insert(e.move), ++count;
  return count;
}
