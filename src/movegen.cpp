// Kestrune, a gomoku engine.
// movegen: the staged move picker and its generators.
#include "movegen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "report.h"

namespace {

inline uint32_t own_flags_any(const Board& b, Move m) {
  Piece me = b.side_to_move;
  return b.flags_at(me, m, 0) | b.flags_at(me, m, 1) | b.flags_at(me, m, 2) | b.flags_at(me, m, 3);
}

}  // namespace

// Excluded cells count as generated already, so add() passes them over at no
// cost to the unfiltered picker.
MoveGen::MoveGen(Board* b, Stage s, Move tt, bool vcf_root_, Depth depth_, const Move* killers_,
                 Move counter, const CellSet* excluded, const int16_t* history_)
    : last(moves), cur(0), board(b), vcf_root(vcf_root_), depth(depth_), counter_move(counter),
      filtered(excluded != nullptr), history(history_) {
  std::memset(generated, 0, sizeof(generated));
  if (excluded) std::memcpy(generated, excluded->bits, sizeof(excluded->bits));
  const MoveList& ml = board->candidates();
  if (tt != MOVE_NONE && ml.contains(tt) && !(excluded && excluded->contains(tt)))
    tt_move = tt, stage = s;
  else
    tt_move = MOVE_NONE, stage = Stage(s + 1);
  killers[0] = killers_ ? killers_[0] : MOVE_NONE;
  killers[1] = killers_ ? killers_[1] : MOVE_NONE;
}

void MoveGen::add(Move m, int value) {
  uint64_t bit = 1ULL << (m & 63);
  if (generated[m >> 6] & bit) return;
  generated[m >> 6] |= bit;
  *last++ = {m, int16_t(value)};
}

ExtMove MoveGen::next_move() {
  for (;;) switch (stage) {
      case MAIN_TT:
      case VCF_TT:
      case VCT_ATTACK_TT:
      case VCT_DEFENCE_TT:
        add(tt_move, SCORE_NONE);
        ++cur;
        stage = Stage(stage + 1);
        return moves[0];

      case MAIN_GEN:
        if (filtered) generate<FIVES>();
        generate<MAIN_ALL>();
        if (filtered && last == moves) generate<EVERY_EMPTY>();
        stage = MAIN_PICK;
        break;

      case VCF_GEN:
        vcf_root ? generate<VCF_ALL>() : generate<VCF_NEAR>();
        stage = VCF_PICK;
        break;

      case VCT_ATTACK_GEN:
        generate<VCT_ATTACK>();
        stage = VCT_ATTACK_PICK;
        break;

      case VCT_DEFENCE_GEN:
        generate<VCT_DEFENCE>();
        stage = VCT_DEFENCE_PICK;
        break;

      case MAIN_PICK:
      case VCF_PICK:
      case VCT_ATTACK_PICK:
      case VCT_DEFENCE_PICK: {
        ExtMove* c = moves + cur;
        if (c == last) {
          stage = Stage(stage + 1);
          break;
        }
        // Partial selection: the search usually cuts off after a few moves.
        ExtMove* best = c;
        if (history && stage == MAIN_PICK) {
          int best_key = c->value + history[c->move] / HistoryOrderDiv;
          for (ExtMove* p = c + 1; p < last; ++p)
            if (const int key = p->value + history[p->move] / HistoryOrderDiv; key > best_key) best = p, best_key = key;
        } else
          for (ExtMove* p = c + 1; p < last; ++p)
            if (p->value > best->value) best = p;
        std::swap(*best, *c);
        ++cur;
        return *c;
      }

      default:
        return ExtMove::unpack(PACKED_NONE);
    }
}

// What a stone of the side to move gains on the four lines through m, plus
// what it takes away from the opponent.
struct MoveGen::See {
  const uint32_t* own;
  const uint32_t* their;

  explicit See(const Board& b) : own(b.flag_words(b.side_to_move)), their(b.flag_words(b.opponent)) {}

  int16_t operator()(Move m) const {
    int v = 0;
    for (int d = 0; d < 4; ++d) {
      const int slot = SlotOf[m][d];
      v += SeeTable[(own[slot] >> 3) & 0x3FFF];
      v -= SeeTable[(their[slot] >> 17) & 0x3FFF];
    }
    return int16_t(v);
  }
};

// What a stone gains, quartered on a cell far (more than four steps) from
// both of the last two moves, halved instead when one of the two moves before
// those is near it; killers and the counter move get a bonus. A ply before
// the first is near every cell; a pass is a move on cell 0.
struct MoveGen::Scorer {
  See see;
  int x[4], y[4];    // the last four moves, latest first, as in Move's bits
  bool all_near[4];  // that ply does not exist
  Move bonus[3];

  explicit Scorer(const MoveGen& mg)
      : see(*mg.board), bonus{mg.killers[0], mg.killers[1], mg.counter_move} {
    const Board& b = *mg.board;
    for (int i = 0; i < 4; ++i) {
      all_near[i] = b.move_count < i + 1;
      const Move r = all_near[i] ? MOVE_NONE : b.move_stack[b.move_count - 1 - i];
      x[i] = r & 31, y[i] = r >> 5;
    }
  }

  bool near(Move m, int i) const {
    return all_near[i] || (unsigned((m & 31) - x[i] + 4) <= 8 && unsigned((m >> 5) - y[i] + 4) <= 8);
  }

  int16_t operator()(Move m) const {
    int16_t v = see(m);
    if (!near(m, 0) && !near(m, 1)) v = int16_t(near(m, 2) || near(m, 3) ? v / 2 : v / 4);
    if (m == bonus[0] || m == bonus[1] || m == bonus[2]) v = int16_t(v + KillerBonus);
    return v;
  }
};

int16_t MoveGen::score_of(Move m) const { return Scorer(*this)(m); }

template <>
ExtMove MoveGen::generate<DECIDED>() {
  int plies = 0;
  board->check_wld(plies);
  const int n = board->move_count;
  const Piece me = board->side_to_move, op = board->opponent;
  const auto& cnt = board->pattern_count[n];
  const MoveList& ml = board->candidates();

  if (cnt[me][OPEN_FOUR] > 0 || cnt[me][FOUR] > 0)
    for (int i = 0; i < ml.count; ++i)
      if (own_flags_any(*board, ml.moves[i]) & MAKE_FIVE) {
        add(ml.moves[i], SCORE_WIN - plies);
        return first();
      }

  if (cnt[op][OPEN_FOUR] > 0)
    for (int i = 0; i < ml.count; ++i) {
      Move m = ml.moves[i];
      board->do_move(m);
      bool blocks = board->pattern_delta[op][OPEN_FOUR] < 0;
      board->undo_move();
      if (blocks) {
        add(m, plies - SCORE_WIN);
        return first();
      }
    }

  if (cnt[op][FOUR] >= 2) {
    add(board->four_point[n], plies - SCORE_WIN);
    return first();
  }

  if (cnt[op][FOUR] == 0 && cnt[me][OPEN_THREE] > 0)
    for (const F3Pack& p : board->f3packs[n])
      if (p.piece == me) {
        add(p.four_points[0], SCORE_WIN - plies);
        return first();
      }

  return ExtMove::unpack(PACKED_NONE);
}

template <>
ExtMove MoveGen::generate<THREE_DEFENCE>() {
  const int n = board->move_count;
  const Scorer score(*this);
  for (const F3Pack& p : board->f3packs[n])
    for (Move t : p.three_points)
      if (t != MOVE_NONE) add(t, score(t) + ThreeDefenceBonus);
  const MoveList& ml = board->candidates();
  for (int i = 0; i < ml.count; ++i)
    if (own_flags_any(*board, ml.moves[i]) & MAKE_FOUR) add(ml.moves[i], score(ml.moves[i]));
  return first();
}

template <>
ExtMove MoveGen::generate<CANDIDATES>() {
  const MoveList& ml = board->candidates();
  const Scorer score(*this);
  for (int i = 0; i < ml.count; ++i) add(ml.moves[i], score(ml.moves[i]));
  return first();
}

template <>
ExtMove MoveGen::generate<NEIGHBOURHOOD>() {
  const Scorer score(*this);
  for (int i = 0; i < board->move_count; ++i) {
    if (board->move_stack[i] == MOVE_NONE) continue;  // a pass of the null-move search
    for (int o : N3) {
      Move c = Move(board->move_stack[i] + o);
      if (board->cells[c] == EMPTY) add(c, score(c));
    }
  }
  return first();
}

template <>
ExtMove MoveGen::generate<MAIN_ALL>() {
  const int n = board->move_count;
  const auto& cnt = board->pattern_count[n];
  const Piece op = board->opponent;
  if (cnt[op][FOUR] > 0) {
    add(board->four_point[n], SCORE_NONE);
    return first();
  }
  if (cnt[op][OPEN_THREE] > 0) return generate<THREE_DEFENCE>();
  // The wider early neighbourhood belongs to the default area; another area
  // is the user's choice everywhere.
  if (depth > 1 || n > 4 || board->candidate_area() != DEFAULT_CANDIDATE_AREA) return generate<CANDIDATES>();
  return generate<NEIGHBOURHOOD>();
}

template <>
ExtMove MoveGen::generate<FIVES>() {
  const auto& cnt = board->pattern_count[board->move_count][board->side_to_move];
  if (cnt[OPEN_FOUR] > 0 || cnt[FOUR] > 0) {
    const MoveList& ml = board->candidates();
    for (int i = 0; i < ml.count; ++i)
      if (own_flags_any(*board, ml.moves[i]) & MAKE_FIVE) add(ml.moves[i], SCORE_WIN);
  }
  return first();
}

template <>
ExtMove MoveGen::generate<EVERY_EMPTY>() {
  const Scorer score(*this);
  for (int m = 0; m < ARRAY_CELLS; ++m)
    if (is_board_cell(m) && board->cells[m] == EMPTY) add(Move(m), score(Move(m)));
  return first();
}

namespace {

// A VCF move must keep the attack going: a double four, or a four that also
// makes or keeps a three.
inline bool continues_attack(const Board& b, Move m) {
  int fours = 0;
  uint32_t any = 0;
  for (int d = 0; d < 4; ++d) {
    uint32_t w = b.flags_at(b.side_to_move, m, d);
    fours += (w & MAKE_FOUR) != 0;
    any |= w;
  }
  return fours >= 2 || (fours == 1 && (any & (MAKE_OPEN_THREE | MAKE_THREE | FOUR_KEEPS_THREE)));
}

}  // namespace

template <bool All>
ExtMove MoveGen::generate_vcf() {
  const int n = board->move_count;
  if (board->pattern_count[n][board->opponent][FOUR] > 0) {
    // The block is forced; it continues the VCF only if it makes a four itself.
    Move b = board->four_point[n];
    if (own_flags_any(*board, b) & (MAKE_OPEN_FOUR | MAKE_FOUR)) add(b, SCORE_NONE);
    return first();
  }
  const See see(*board);
  if constexpr (All) {
    const MoveList& ml = board->candidates();
    for (int i = 0; i < ml.count; ++i)
      if (continues_attack(*board, ml.moves[i])) add(ml.moves[i], see(ml.moves[i]));
  } else if (n >= 2) {
    const Move prev = board->move_stack[n - 2];
    for (int o : N4) {
      Move c = Move(prev + o);
      if (board->cells[c] == EMPTY && continues_attack(*board, c)) add(c, see(c));
    }
  }
  return first();
}

template <>
ExtMove MoveGen::generate<VCF_ALL>() {
  return generate_vcf<true>();
}

template <>
ExtMove MoveGen::generate<VCF_NEAR>() {
  return generate_vcf<false>();
}

// ---------------------------------------------------------------------------
// Threat-space search: the attacker's threats and the defender's answers

namespace {

// The attacker's threats by cell class, most forcing first: the cells that
// win outright, then the fours that also build (a single reply each, so they
// are cheap to refute or confirm), then the threes. 0 for a class that is no
// threat: a five is never offered (the side to move with a four has won).
constexpr int16_t ThreatRank[CLASS_NB] = {
    0,   // C_NONE
    0,   // C_FIVE
    20,  // C_OPEN_FOUR
    19,  // C_DOUBLE_FOUR
    18,  // C_FOUR_THREE
    15,  // C_FOUR_THREE_CLOSED
    13,  // C_FOUR_TWO
    11,  // C_FOUR
    17,  // C_DOUBLE_THREE
    14,  // C_THREE_THREE
    12,  // C_THREE_TWO
    10,  // C_OPEN_THREE
    0, 0, 0, 0, 0, 0, 0, 0};

// The classes of a cell where a stone makes a four (or an open four).
inline bool makes_four(int cls) { return cls >= C_OPEN_FOUR && cls <= C_FOUR; }

}  // namespace

void MoveGen::add_vct_threat(Move m, const See& see) {
  const int rank = ThreatRank[board->cell_class(board->side_to_move, m)];
  if (rank) add(m, rank * 1024 + std::clamp<int>(see(m), -1000, 1000));
}

// The attacker's fours and open threes. At the first node every candidate is
// looked at; below it only the lines through the attacker's last two stones,
// since a continuous attack builds on the stones it has just laid, and cells
// that win outright (open four, double four, four-three) wherever they are.
// The caller has dealt with fours on the board: neither side has one.
template <>
ExtMove MoveGen::generate<VCT_ATTACK>() {
  const int n = board->move_count;
  const Piece me = board->side_to_move, op = board->opponent;
  const MoveList& ml = board->candidates();
  // A defender with a cell that wins outright answers a three with it: only
  // fours, which keep the move, can attack then.
  const bool fours_only = outright_wins(board->class_count[n][op]) > 0;
  const See see(*board);
  auto consider = [&](Move m) {
    if (!fours_only || makes_four(board->cell_class(me, m))) add_vct_threat(m, see);
  };
  if (vcf_root) {
    for (int i = 0; i < ml.count; ++i) consider(ml.moves[i]);
    return first();
  }
  if (outright_wins(board->class_count[n][me]) > 0)
    for (int i = 0; i < ml.count; ++i)
      if (wins_outright(board->cell_class(me, ml.moves[i]))) add_vct_threat(ml.moves[i], see);
  for (int back = 2; back <= 4; back += 2) {
    if (n < back || board->move_stack[n - back] == MOVE_NONE) continue;
    const Move prev = board->move_stack[n - back];
    for (int o : N4) {
      const Move c = Move(prev + o);
      if (board->cells[c] == EMPTY) consider(c);
    }
  }
  return first();
}

// Every answer to the attacker's open threes (the side to move defends; it
// has no four, the attacker has no four): the cells that keep a three from
// becoming an open four, and every four of the defender's own, which forces
// a block and may gain a stone that defends.
template <>
ExtMove MoveGen::generate<VCT_DEFENCE>() {
  const int n = board->move_count;
  const Piece me = board->side_to_move, op = board->opponent;
  const Scorer score(*this);
  for (const F3Pack& p : board->f3packs[n])
    if (p.piece == op)
      for (Move t : p.three_points)
        if (t != MOVE_NONE) add(t, score(t) + ThreeDefenceBonus);
  const auto& cls = board->class_count[n][me];
  int fours = 0;
  for (int c = C_OPEN_FOUR; c <= C_FOUR; ++c) fours += cls[c];
  // A four that wins outright (open four, double four, four-three) goes
  // first: it refutes the attack at once.
  if (fours > 0) {
    const MoveList& ml = board->candidates();
    for (int i = 0; i < ml.count; ++i) {
      const int c = board->cell_class(me, ml.moves[i]);
      if (makes_four(c)) add(ml.moves[i], score(ml.moves[i]) + (wins_outright(c) ? OutrightFourBonus : 0));
    }
  }
  return first();
}

std::ostream& operator<<(std::ostream& os, const MoveGen& mg) {
  for (const ExtMove* e = mg.moves; e < mg.last; ++e) {
    os << "[" << move_to_coord(e->move, mg.board->width()) << " " << e->value << "] ";
  }
  return os;
}
