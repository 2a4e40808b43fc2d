// Kestrune, a gomoku engine.
// eval: cell classes and the static evaluation.
#include "eval.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "board.h"

namespace Eval {

// clang-format off
// Fitted by scripts/fit-eval (logistic regression on quiet positions, 200
// units a logit); FIVE and OPEN4, never quiet, by hand.
int16_t Weight[2][CLASS_NB] = {
  // NONE FIVE OPEN4 DBL4 4-3 4-3c 4-2 FOUR DBL3 3-3c 3-2 OPEN3 DBL3c 3c-2 3c DBL2 2-2 OPEN2 TWO ONES
  {0,  0, 100, 93, 299, 112, 92, 34, 124, 70, 53, 18, 29, 19, -4, 6, 1, -7, -10, -10},  // MOVER
  {0, 50, 100, 119, 211, 113, 73, 26, 29, 41, 27, 12, 22, 10, -4, 5, -2, -8, -10, -10},  // WAITER
};
int16_t Tempo = -9;
// clang-format on

namespace {

// Under renju black may never fill a cell where it would make an overline,
// and the cell stays such to the end: white, never made to fill it, keeps it
// for last, so a game that goes to the full board ends on black's forced foul
// instead of a draw. The nearer the board is to full, the likelier an open
// game goes the distance: the term grows from nothing at FoulEndCells empty
// cells to FoulEndValue at the full board. From 100 empty cells it came too
// late: black made such a cell earlier (as soon as the 45th stone), while the
// term did not see it, and lost 11 of 416 games at 0.2 s on 15x15 by the
// forced foul; from 200, none. At 0.1 s a move the forced foul still ends
// about one game in forty; in 60 of 72 such games the cell was made by
// black's block of a four, a move black had to play. A FoulEndValue of 600
// cut such losses from 72 to 12 in 3000 games but won nothing overall (+2
// Elo).
constexpr int FoulEndCells = 200;
constexpr int FoulEndValue = 300;

// The value for the side to move of the class counts mover and waiter.
int class_value(const int16_t* mover, const int16_t* waiter) {
  int v = Tempo;
  for (int k = C_FIVE; k < CLASS_NB; ++k) v += Weight[MOVER][k] * mover[k] - Weight[WAITER][k] * waiter[k];
  return v;
}

// The value at ply n for the side us, whose opponent is them: the classes'
// value and half the learned correction to it. The tables are fitted on top
// of the classes; taken in full they lost their match (-25 Elo at 0.1 s),
// halved they won (+35), most likely because the search's margins and move
// ordering were tuned on the classes' scale; 5/8 did no better than halved
// (+0 over 2052 games).
int side_value(const Board& b, int n, Piece us, Piece them) {
  const int classes = class_value(b.class_count[n][us], b.class_count[n][them]);
  const int learned = ComboTempo[rule_slot(b.rule())] + b.combo_sum[n][us][MOVER] - b.combo_sum[n][them][WAITER];
  return std::clamp(classes + learned / 2, -20000, 20000);
}

}  // namespace

// The value now, mixed 5 to 3 with the value before the last move seen from
// the other side. The side to move is worth a good deal more than the side
// that waits, and the pruning margins of the search assume values that do not
// swing by that much from one ply to the next; the mix damps the swing. The
// value now alone predicts the result better (held-out loss 0.572 against
// 0.597 for the even average), and leaning towards it won: 5 to 3 over 1 to 1,
// +17 Elo over 2918 games at 0.1 s (SPRT) and +46 over 144 at 1 s; 3 to 1
// lost (-17 over 468 games at 0.1 s) and 11 to 5 too (-27 over 1114); 9 to 7
// did no better than 5 to 3 (-2 over 3000).
int evaluate(const Board& b) {
  const int n = b.move_count;
  const Piece us = b.side_to_move, them = b.opponent;
  const int now = side_value(b, n, us, them);
  if (n == 0) return now;
  const int before = side_value(b, n - 1, them, us);
  int v = (5 * now - 3 * before) / 8;
  const int empty = b.cell_count() - n;
  if (b.rule() == RENJU && empty < FoulEndCells && b.black_overline_cell()) {
    const int doom = FoulEndValue * (FoulEndCells - empty) / FoulEndCells;
    v += us == WHITE ? doom : -doom;
  }
  return v;
}

}  // namespace Eval

// ===========================================================================
// Training data for the weights: the features of every open position of
// finished games. scripts/fit-eval reads them and fits the weights.

namespace Eval {

namespace {

void print_features(const Board& b, double score, std::ostream& out) {
  const int n = b.move_count;
  const Piece us = b.side_to_move, them = b.opponent;
  out << score << ' ' << n;
  for (Piece c : {us, them})
    for (int k = C_FIVE; k < CLASS_NB; ++k) out << ' ' << b.class_count[n][c][k];
  for (Piece c : {us, them})
    for (int k = FOUR; k < PATTERN_NB; ++k) out << ' ' << b.pattern_count[n][c][k];
  out << '\n';
}

}  // namespace

void features(std::istream& in, std::ostream& out) {
  auto b = std::make_unique<Board>();
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    double black_score;
    if (!(s >> black_score)) continue;
    b->reset();
    int x, y;
    char comma;
    while (s >> x >> comma >> y) {
      if (x < 0 || x >= BOARD_SIDE || y < 0 || y >= BOARD_SIDE || b->cells[make_move(x, y)] != EMPTY) break;
      b->do_move(make_move(x, y));
      int plies = 0;
      if (b->check_wld(plies) != NO_RESULT) break;  // decided: nothing left to evaluate
      if (b->move_count >= 3)
        print_features(*b, b->side_to_move == BLACK ? black_score : 1 - black_score, out);
    }
  }
}

}  // namespace Eval
